// sample_sets.cpp: frameloom.datasets.sample_sets, the paths of the package's sample CSV files
// and the functions that read them, one of them into a large stacked frame.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

constexpr auto kModule = "frameloom.datasets.sample_sets";
const fl::Globals global{kModule};

// The Titanic frame's copies in the large frame: about 1.6 million rows.
constexpr int kTitanicRepeats = 1211;

py::object read_csv(const char* path_name) { return global("pd").attr("read_csv")(global(path_name)); }

// get_sales_df(**kwargs)
py::object get_sales_df(const fl::Args&) { return read_csv("sales_csv"); }

// get_titanic_df(**kwargs)
py::object get_titanic_df(const fl::Args&) { return read_csv("titanic_csv"); }

// get_1mio_rows_titanic_df(**kwargs): one read, and one concatenation of references to it.
py::object get_1mio_rows_titanic_df(const fl::Args&) {
    py::object titanic = global("get_titanic_df")();
    py::list copies;
    for (int i = 0; i < kTitanicRepeats; ++i) copies.append(titanic);
    // The repeated labels are dropped at once rather than moved into an "index" column that
    // is then dropped: the same frame without a second copy of its 1.6 million rows.
    return global("pd").attr("concat")(copies).attr("reset_index")(py::arg("drop") = true);
}

}  // namespace

PYBIND11_MODULE(sample_sets, m) {
    m.doc() = "frameloom's sample data sets: the Titanic passengers and monthly sales.";
    m.attr("pd") = py::module_::import("pandas");
    py::object root = fl::from_import("frameloom._path", "FRAMELOOM_LIBRARY_ROOT_PATH");
    m.attr("FRAMELOOM_LIBRARY_ROOT_PATH") = root;
    py::object folder = root.attr("__truediv__")("datasets");
    m.attr("titanic_csv") = folder.attr("__truediv__")("titanic.csv");
    m.attr("sales_csv") = folder.attr("__truediv__")("sales.csv");
    auto def = [&](const char* name, fl::Body body, const char* doc) {
        fl::def(m, fl::Fn(name, "**kwargs", body).doc(doc));
    };
    def("get_sales_df", &get_sales_df, "The monthly sales sample as a new DataFrame.");
    def("get_titanic_df", &get_titanic_df, "The Titanic passengers sample as a new DataFrame.");
    def("get_1mio_rows_titanic_df", &get_1mio_rows_titanic_df,
        "The Titanic sample stacked 1211 times (about 1.6 million rows), numbered from 0.");
}
