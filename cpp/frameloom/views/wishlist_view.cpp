// wishlist_view.cpp: frameloom.views.wishlist_view, RequestFeature, the tab that asks the user
// to send a feature request by e-mail.
#include "frameloom/py.hpp"
#include "frameloom/class_builder.hpp"

namespace {

constexpr auto kModule = "frameloom.views.wishlist_view";
// render finds its helpers by name through this, so each name it asks for has to be among the
// attributes the module body sets.
const fl::Globals global{kModule};

constexpr auto kTitle = "Not found what you're looking for?";
constexpr auto kContactOption = "global.feature_request_email";
// Joined into the mailto query with no percent-encoding step, so a & or # put in this text would
// need its encoded form (%26, %23) or it would cut the subject short.
constexpr auto kSubject = "Did not find what I was looking for";
// %0D%0A: the line breaks of the mail's body.
constexpr auto kBody =
    "I used frameloom and searched for [PLEASE FILL IN] because I wanted to do [PLEASE FILL IN].%0D%0A %0D%0A"
    "For example: I searched for 'drop NA' because I wanted to 'delete missing values'%0D%0A %0D%0A %0D%0A";

// render(self)
py::object render(const fl::Args& a) {
    py::object self = a.self();
    self.attr("set_title")(kTitle);
    // Read when the link is built: a changed setting shows in the next tab.
    py::str address(global("get_option")(kContactOption));
    py::object escape = global("escape");
    // The link is escaped as a whole, after joining, because it lands inside a double-quoted href
    // attribute.
    py::object href = escape(fl::join({py::str("mailto:"), address, py::str("?subject="), py::str(kSubject),
                                       py::str("&body="), py::str(kBody)}));
    // Only the inserted values are escaped: the tags written here must stay markup. The address is
    // escaped separately for its second use, as the link's visible text.
    py::str text = fl::join({py::str("Let us know so that we can build it for you!<br>"), py::str("<br>"),
                             py::str("Send us an email to <b><a href=\""), href, py::str("\" target=\"_blank\">"),
                             escape(address), py::str("</a></b>")});
    self.attr("set_content")(global("notification")(text));
    return py::none();
}

py::object build_request_feature(py::module_& m) {
    fl::ClassBuilder cls(m, "RequestFeature", {m.attr("TabViewable")}, "A view to request a feature");
    cls.method(fl::Fn("render", "self", &render));
    return cls.create();
}

}  // namespace

PYBIND11_MODULE(wishlist_view, m) {
    m.doc() = "The tab that invites feature requests.";
    m.attr("TabViewable") = fl::from_import("frameloom.helper", "TabViewable");
    m.attr("notification") = fl::from_import("frameloom.helper", "notification");
    m.attr("escape") = fl::from_import("frameloom.helper", "escape");
    m.attr("get_option") = fl::from_import("frameloom.config", "get_option");
    // Comes after the imports because the class builder reads its base, TabViewable, from the
    // module.
    build_request_feature(m);
}
