// marginal_axes.hpp: the layout of the count bars beside a figure of two columns, shared by
// the category plots (plots.cpp) and the column-pair views (exploration/relations_plots.cpp):
// the first column's counts above the figure, the second's classes and counts on its right.
#pragma once

#include "frameloom/py.hpp"

namespace fl::quorvis {

// Sets yaxis2 (the counts above), xaxis3 and yaxis3 (the bars on the right, their classes
// titled `y_title`) in `layout`; the figure itself keeps the lower left 70%.
inline void set_marginal_axes(py::dict& layout, py::handle y_title) {
    const auto span = [](double from, double to) {
        py::list out;
        out.append(from);
        out.append(to);
        return out;
    };
    py::dict yaxis2, xaxis3, yaxis3;
    yaxis2["title"] = "Count";
    yaxis2["domain"] = span(0.75, 1);
    yaxis2["anchor"] = "x2";
    xaxis3["title"] = "Count";
    xaxis3["domain"] = span(0.73, 1);
    xaxis3["anchor"] = "y3";
    yaxis3["title"] = y_title;
    yaxis3["domain"] = span(0, 0.7);
    yaxis3["anchor"] = "x3";
    yaxis3["side"] = "right";
    yaxis3["type"] = "category";
    layout["yaxis2"] = yaxis2;
    layout["xaxis3"] = xaxis3;
    layout["yaxis3"] = yaxis3;
}

}  // namespace fl::quorvis
