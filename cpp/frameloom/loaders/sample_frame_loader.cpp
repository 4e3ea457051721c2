// sample_frame_loader.cpp: frameloom.loaders.sample_frame_loader, DummyData, the loader of
// the sample data sets that come with the package (passengers, monthly sales).
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

constexpr auto kModule = "frameloom.loaders.sample_frame_loader";
const fl::Globals global{kModule};

constexpr auto kTitle = "Load dummy data";

const char* const kDoc =
    "Allows the user to select frameloom's exposed dummy datasets, e.g. titanic and sales dataset.";

struct DataOption {
    const char* label;
    const char* value;  // the expression the code assigns to the new frame
    const char* description;
};

constexpr DataOption kDataOptions[] = {
    {"Titanic dataset", "pd.read_csv(flm.titanic_csv)",
     "Each row is a passenger on the Titanic - often used for classifications"},
    {"Sales dataset", "pd.read_csv(flm.sales_csv)",
     "Timeseries dataset - each row is a monthly sales figure for various products"},
};

// Indentation of the code's lines; the loader base dedents the code before it runs and
// exports it.
const std::string kLine = "\n" + std::string(20, ' ');
const std::string kEnd = "\n" + std::string(16, ' ');

// __init__(self, **kwargs): the interface builds loaders with keywords only.
py::object init(const fl::Args& a) {
    py::object self = a.self();
    fl::init_super(a);
    py::list data_options;
    for (const DataOption& option : kDataOptions) {
        py::dict item;
        item["label"] = option.label;
        item["value"] = option.value;
        item["description"] = option.description;
        data_options.append(item);
    }
    self.attr("dataset") = global("Singleselect")(py::arg("options") = data_options,
                                                  py::arg("value") = kDataOptions[0].value, py::arg("width") = "xl");
    return py::none();
}

// render(self): the fixed title, not `name`; no spacer, unlike the base's render.
py::object render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")(kTitle);
    self.attr("set_content")(global("widgets").attr("HTML")("Load a dummy data set for testing frameloom"),
                             self.attr("dataset"), self.attr("new_df_name_group"), self.attr("execute_button"));
    return py::none();
}

// get_code(self): the code imports what it names, so it also runs in a fresh kernel.
py::object get_code(const fl::Args& a) {
    return fl::join({py::str(kLine), py::str("import pandas as pd"), py::str(kLine), py::str("import frameloom as flm"),
                     py::str(kLine), global("DF_NEW"), py::str(" = "), py::str(a.self().attr("dataset").attr("value")),
                     py::str(kEnd)});
}

py::object build_dummy_data(py::module_& m) {
    fl::ClassBuilder cls(m, "DummyData", {m.attr("LoaderPlugin")}, kDoc);
    cls.attr("name", py::str(kTitle));
    cls.attr("new_df_name_placeholder", py::str("df"));
    cls.method(fl::Fn("__init__", "self, **kwargs", &init));
    cls.method(fl::Fn("render", "self", &render));
    cls.method(fl::Fn("get_code", "self", &get_code));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(sample_frame_loader, m) {
    m.doc() = "The loader of frameloom's sample data sets.";
    m.attr("widgets") = py::module_::import("ipywidgets");
    m.attr("LoaderPlugin") = fl::from_import("frameloom.plugins", "LoaderPlugin");
    m.attr("DF_NEW") = fl::from_import("frameloom.plugins", "DF_NEW");
    m.attr("Singleselect") = fl::from_import("frameloom.plugins", "Singleselect");
    build_dummy_data(m);
}
