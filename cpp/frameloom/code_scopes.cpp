// code_scopes.cpp: where code names a variable of the notebook (see code_scopes.hpp). Python's
// parser gives the places (ast), its symbol table the scopes of functions, lambdas and classes
// (symtable); what neither says is read here from the tree: comprehensions, whose tables 3.12
// folds into the scope around them (PEP 709, and with them the tables of the functions they
// hold), the order in which a class body binds its names, and the names pandas reads in strings.
#include "code_scopes.hpp"
#include "python_names.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <string_view>
#include <utility>

namespace fl::code {

namespace {

constexpr std::size_t kNowhere = std::string::npos;

bool is_name_byte(unsigned char c) { return c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c >= 0x80; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The node's class in the ast module: "Name", "Lambda" ...
std::string kind_of(py::handle node) { return py::type::of(node).attr("__name__").cast<std::string>(); }
bool is(py::handle node, const char* kind) { return kind_of(node) == kind; }
bool is_text(py::handle node) {
    return is(node, "JoinedStr") || (is(node, "Constant") && PyUnicode_Check(node.attr("value").ptr()));
}

// The byte offsets of the nodes of a tree in its UTF-8 source. Python's parser counts lines as
// ending at "\n", "\r\n" or a lone "\r".
class Places {
public:
    explicit Places(const std::string& source) : source_(source), starts_{0} {
        for (std::size_t i = 0; i < source.size(); ++i) {
            if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') ++i;
            if (source[i] == '\n' || source[i] == '\r') starts_.push_back(i + 1);
        }
    }

    std::size_t start_of(py::handle node) const { return offset(node, "lineno", "col_offset"); }
    std::size_t end_of(py::handle node) const { return offset(node, "end_lineno", "end_col_offset"); }

private:
    std::size_t offset(py::handle node, const char* line, const char* column) const {
        py::object l = node.attr(line), c = node.attr(column);
        if (l.is_none() || c.is_none()) return kNowhere;
        const auto lineno = l.cast<long>(), col = c.cast<long>();
        if (lineno < 1 || static_cast<std::size_t>(lineno) > starts_.size() || col < 0) return kNowhere;
        const std::size_t at = starts_[static_cast<std::size_t>(lineno - 1)] + static_cast<std::size_t>(col);
        return at <= source_.size() ? at : kNowhere;
    }

    const std::string& source_;
    std::vector<std::size_t> starts_;
};

// What the text of a string literal is read for: the `@name`s of a pandas expression, which any
// string may be (`cond = 'Fare > @df.Fare.mean()'`), or also its plain names, which `pd.eval`
// reads as the caller's variables.
enum class Names { AtNames, PlainNames };

// What stands in a text for a value that only the run knows (an f-string's field, a string
// joined at run time): one name no frame has, so that a name it extends is another name.
constexpr const char* kValueOfTheRun = "__frameloom_run_value__";

// A string literal as Python's tokenizer gives it: its place in the UTF-8 source, its source
// and its text (a field of an f-string stands as kValueOfTheRun there).
struct Piece {
    std::size_t start;
    std::size_t end;
    py::str source;
    py::str text;
};

// A pandas expression's variable: where its name stands in the expression's text (code points).
struct TextName {
    Py_ssize_t start;
    Py_ssize_t end;
};

py::str substring(py::handle text, Py_ssize_t start, Py_ssize_t end) {
    PyObject* part = PyUnicode_Substring(text.ptr(), start, end);
    if (!part) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(part);
}

std::size_t utf8_size(py::handle text) {
    Py_ssize_t size = 0;
    if (!PyUnicode_AsUTF8AndSize(text.ptr(), &size)) throw py::error_already_set();
    return static_cast<std::size_t>(size);
}

// The text of a string node as Python gives it: a literal's value, an f-string's parts with
// kValueOfTheRun for each field; none for any other node (bytes too).
std::optional<py::str> text_of(py::handle node) {
    if (is(node, "Constant")) {
        py::object value = node.attr("value");
        if (!PyUnicode_Check(value.ptr())) return std::nullopt;
        return py::reinterpret_borrow<py::str>(value);
    }
    if (!is(node, "JoinedStr")) return std::nullopt;
    py::list parts;
    for (py::handle value : node.attr("values")) {
        if (is(value, "Constant")) parts.append(value.attr("value"));
        else parts.append(py::str(kValueOfTheRun));
    }
    return fl::join("", parts);
}

// Reads string literals and pandas' expressions in them with Python's own readers: its tokenizer
// splits a literal written as several (`'a' 'b'`) into its pieces and reads an expression's text,
// its parser gives each piece's text, escapes and all.
class PythonText {
public:
    explicit PythonText(const std::string& source) : source_(source) {}

    // The pieces of the string node from `start` to `end` in the source, in order; none where a
    // piece's text is not the node's (bytes, a place the tree got wrong).
    std::optional<std::vector<Piece>> pieces(py::handle node, std::size_t start, std::size_t end) {
        const auto whole = text_of(node);
        if (!whole || start == kNowhere || end == kNowhere || end > source_.size() || start >= end) return std::nullopt;
        const auto kept = pieces_.find(start);
        if (kept != pieces_.end()) return kept->second;
        std::optional<std::vector<Piece>> found = split(start, end, *whole);
        pieces_.emplace(start, found);
        return found;
    }

    // The variables of the pandas expression `text`, as pandas reads it: each line of its own,
    // stripped, read by Python's tokenizer. `@name` is a variable (after a word it is no such
    // mark: an e-mail address); with PlainNames, so is a bare name, other than an attribute or an
    // assignment's target. Text in quotes or in backticks (a column's name) holds none; a text
    // the tokenizer refuses is no expression pandas reads, and holds none.
    std::vector<TextName> names(const py::str& text, Names which) {
        std::vector<TextName> found;
        Py_ssize_t offset = 0;
        for (py::handle line : text.attr("splitlines")(true)) {
            const Py_ssize_t length = PyUnicode_GET_LENGTH(line.ptr());
            py::object stripped = line.attr("lstrip")();
            const Py_ssize_t lead = length - PyUnicode_GET_LENGTH(stripped.ptr());
            if (!line_names(stripped.attr("rstrip")(), which, offset + lead, found)) return {};
            offset += length;
        }
        return found;
    }

    // The place in the source of the name `name` that stands at `at` in the piece's text, or
    // kNowhere where no such name of the source gives it (an escape spells it). A place is the
    // piece's own where Python reads the piece up to it, and the name, as the text up to it.
    std::size_t place(const Piece& piece, Py_ssize_t at, const py::str& name) {
        const py::str& source = piece.source;
        const Py_ssize_t size = PyUnicode_GET_LENGTH(source.ptr());
        Py_ssize_t open = 0;
        const auto quote_at = [&](Py_ssize_t i) {
            const Py_UCS4 c = PyUnicode_READ_CHAR(source.ptr(), i);
            return c == '\'' || c == '"';
        };
        while (open < size && !quote_at(open)) ++open;
        if (open == size) return kNowhere;
        const Py_UCS4 q = PyUnicode_READ_CHAR(source.ptr(), open);
        const bool triple = open + 2 < size && PyUnicode_READ_CHAR(source.ptr(), open + 1) == q &&
                            PyUnicode_READ_CHAR(source.ptr(), open + 2) == q;
        const Py_ssize_t width = triple ? 3 : 1;
        py::str prefix = substring(source, 0, open), quotes = substring(source, open, open + width);
        py::str body = substring(source, open + width, size - width);
        const Py_ssize_t name_size = PyUnicode_GET_LENGTH(name.ptr());
        py::str expected = substring(piece.text, 0, at + name_size);
        const bool as_written = PyUnicode_FindChar(body.ptr(), '\\', 0, PyUnicode_GET_LENGTH(body.ptr()), 1) == -1 &&
                                !truthy(prefix.attr("lower")().attr("__contains__")("f"));
        for (Py_ssize_t s = PyUnicode_Find(body.ptr(), name.ptr(), as_written ? at : 0, PyUnicode_GET_LENGTH(body.ptr()), 1);
             s >= 0; s = PyUnicode_Find(body.ptr(), name.ptr(), s + 1, PyUnicode_GET_LENGTH(body.ptr()), 1)) {
            if (as_written) {
                if (s != at) return kNowhere;
            } else if (!reads_as(join({prefix, quotes, substring(body, 0, s), name, quotes}), expected)) {
                continue;
            }
            return piece.start + utf8_size(substring(source, 0, open + width + s));
        }
        return kNowhere;
    }

private:
    std::optional<std::vector<Piece>> split(std::size_t start, std::size_t end, const py::str& whole) {
        py::str span = py::reinterpret_steal<py::str>(
            PyUnicode_DecodeUTF8(source_.data() + start, static_cast<Py_ssize_t>(end - start), "strict"));
        if (!span) throw py::error_already_set();
        // In brackets, as the literals stand in the code: lines and their indentation end nothing.
        py::str bracketed = join({py::str("("), span, py::str(")")});
        std::vector<py::object> tokens;
        if (!tokenize(bracketed, tokens)) return std::nullopt;
        const int string = token_type("STRING"), opens = token_type("FSTRING_START"), closes = token_type("FSTRING_END");
        std::vector<std::pair<Py_ssize_t, Py_ssize_t>> spans;  // in `span`'s code points
        const auto lines = line_starts(bracketed);
        int depth = 0;
        Py_ssize_t from = 0;
        for (const py::object& token : tokens) {
            const int type = type_of(token);
            const Py_ssize_t token_start = at(lines, item(token, 2)) - 1, token_end = at(lines, item(token, 3)) - 1;
            if (type == opens && depth++ == 0) from = token_start;
            if (type == closes && --depth == 0) spans.emplace_back(from, token_end);
            if (type == string && depth == 0) spans.emplace_back(token_start, token_end);
        }
        std::vector<Piece> found;
        py::list texts;
        std::size_t byte = start;
        Py_ssize_t done = 0;
        // One literal is the node: its text is the tree's.
        if (spans.size() == 1 && spans[0].first == 0 && spans[0].second == PyUnicode_GET_LENGTH(span.ptr()))
            return std::vector<Piece>{{start, end, span, whole}};
        for (const auto& [piece_start, piece_end] : spans) {
            byte += utf8_size(substring(span, done, piece_start));
            py::str source = substring(span, piece_start, piece_end);
            const std::size_t size = utf8_size(source);
            py::object tree;
            try {
                tree = fl::parse_python(source, "eval");
            } catch (py::error_already_set& error) {
                if (!error.matches(PyExc_Exception)) throw;
                return std::nullopt;
            }
            const auto text = text_of(tree.attr("body"));
            if (!text) return std::nullopt;
            found.push_back({byte, byte + size, source, *text});
            texts.append(*text);
            byte += size;
            done = piece_end;
        }
        if (!fl::join("", texts).equal(whole)) return std::nullopt;
        return found;
    }

    // Whether the literal `code` reads as the text `expected`.
    static bool reads_as(const py::str& code, const py::str& expected) {
        try {
            const auto text = text_of(fl::parse_python(code, "eval").attr("body"));
            return text && text->equal(expected);
        } catch (py::error_already_set& error) {
            if (!error.matches(PyExc_Exception)) throw;
            return false;
        }
    }

    // The names of one stripped line of an expression, at `offset` in its text, into `found`;
    // false where the tokenizer refuses it.
    bool line_names(const py::str& line, Names which, Py_ssize_t offset, std::vector<TextName>& found) {
        if (PyUnicode_GET_LENGTH(line.ptr()) == 0) return true;
        std::vector<py::object> tokens;
        if (!tokenize(line, tokens)) return false;
        const int name = token_type("NAME"), number = token_type("NUMBER"), op = token_type("OP"),
                  error = token_type("ERRORTOKEN");
        const auto lines = line_starts(line);
        bool in_backticks = false, at_mark = false;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const py::object& token = tokens[i];
            const int type = type_of(token);
            const py::handle text = item(token, 1);
            const Py_ssize_t start = at(lines, item(token, 2)), end = at(lines, item(token, 3));
            if (is_text(text, "`")) {
                in_backticks = !in_backticks;
                at_mark = false;
                continue;
            }
            if (in_backticks) continue;
            if (type == error && !truthy(text.attr("isspace")())) return false;
            if (type == op && is_text(text, "@")) {
                const bool after_a_word = i > 0 && at(lines, item(tokens[i - 1], 3)) == start &&
                                          (type_of(tokens[i - 1]) == name || type_of(tokens[i - 1]) == number);
                at_mark = !after_a_word;
                continue;
            }
            if (type == name) {
                const auto is_op = [&](std::size_t k, const char* s) {
                    return k < tokens.size() && type_of(tokens[k]) == op && is_text(item(tokens[k], 1), s);
                };
                const bool attribute = i > 0 && is_op(i - 1, ".");
                if (at_mark || (which == Names::PlainNames && !attribute && !is_op(i + 1, "=")))
                    found.push_back({offset + start, offset + end});
            }
            at_mark = false;
        }
        return true;
    }

    // Python's tokens of `text`, into `tokens`; false where the tokenizer refuses it.
    bool tokenize(const py::str& text, std::vector<py::object>& tokens) {
        if (tokenize_.is_none()) {
            tokenize_ = py::module_::import("tokenize");
            string_io_ = py::module_::import("io").attr("StringIO");
        }
        try {
            for (py::handle token : tokenize_.attr("generate_tokens")(string_io_(text).attr("readline")))
                tokens.push_back(py::reinterpret_borrow<py::object>(token));
        } catch (py::error_already_set& error) {
            if (!error.matches(PyExc_Exception)) throw;
            return false;
        }
        return true;
    }

    // A token's fields: (type, string, start, end, line).
    static py::handle item(const py::object& token, Py_ssize_t i) { return PyTuple_GET_ITEM(token.ptr(), i); }
    static int type_of(const py::object& token) { return static_cast<int>(PyLong_AsLong(item(token, 0).ptr())); }
    static bool is_text(py::handle text, const char* expected) {
        return PyUnicode_Check(text.ptr()) && PyUnicode_CompareWithASCIIString(text.ptr(), expected) == 0;
    }

    int token_type(const char* name) {
        const auto kept = types_.find(name);
        if (kept != types_.end()) return kept->second;
        if (tokenize_.is_none()) tokenize_ = py::module_::import("tokenize");
        return types_[name] = py::getattr(tokenize_, name, py::int_(-1)).cast<int>();
    }

    // Where the lines that StringIO's readline gives of `text` start (they end at "\n").
    static std::vector<Py_ssize_t> line_starts(const py::str& text) {
        std::vector<Py_ssize_t> starts{0};
        const Py_ssize_t size = PyUnicode_GET_LENGTH(text.ptr());
        for (Py_ssize_t i = PyUnicode_FindChar(text.ptr(), '\n', 0, size, 1); i >= 0;
             i = PyUnicode_FindChar(text.ptr(), '\n', i + 1, size, 1))
            starts.push_back(i + 1);
        return starts;
    }

    // A token's (row, column) as an offset in code points.
    static Py_ssize_t at(const std::vector<Py_ssize_t>& lines, py::handle position) {
        const auto row = static_cast<std::size_t>(PyLong_AsSsize_t(PyTuple_GET_ITEM(position.ptr(), 0)));
        const Py_ssize_t column = PyLong_AsSsize_t(PyTuple_GET_ITEM(position.ptr(), 1));
        return (row >= 1 && row <= lines.size() ? lines[row - 1] : lines.back()) + column;
    }

    const std::string& source_;
    py::object tokenize_ = py::none(), string_io_ = py::none();
    std::map<std::string, int> types_;
    std::map<std::size_t, std::optional<std::vector<Piece>>> pieces_;
};

// The keywords that say where a pandas expression's names are read other than in the caller's
// scope (the dictionaries the code passes, the frame `level` calls up): its names are then left
// as the user wrote them. `pd.eval`'s fourth argument on is one of them.
constexpr const char* kEvalScopes[] = {"local_dict", "global_dict", "resolvers", "level"};
constexpr std::size_t kEvalPositionalsBeforeScopes = 3;
// The names by which code reaches pandas without importing it (the steps' namespace and the
// notebook's hold `pd`).
constexpr const char* kPandasNames[] = {"pd", "pandas"};
// The methods of a frame whose expression pandas reads names in: `@name` only, its bare names
// being columns.
constexpr const char* kExpressionMethods[] = {"query", "eval"};
// A join of literals (`+`, a conditional) gives at most so many texts; past it, each literal is a
// text of its own.
constexpr std::size_t kJoinedTexts = 16;
constexpr int kJoinDepth = 100;

// Whether `name` stands in `source` as a word of its own (`source` as Python reads its names: see
// nfkc).
bool stands_alone(const std::string& source, const std::string& name) {
    for (std::size_t at = source.find(name); !name.empty() && at != kNowhere; at = source.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || !is_name_byte(static_cast<unsigned char>(source[at - 1]))) &&
            (end == source.size() || !is_name_byte(static_cast<unsigned char>(source[end]))))
            return true;
    }
    return false;
}

// The names by which the code reaches pandas' `eval`: the module's names (`import pandas as pnd`)
// and the function's (`from pandas import eval as pe`), as the code's imports bind them.
struct PandasNames {
    std::set<std::string> modules{std::begin(kPandasNames), std::end(kPandasNames)};
    std::set<std::string> evals;

    PandasNames(const std::string& source, py::handle tree) {
        // Walking a long tree takes longer than compiling it: only code that names pandas imports it.
        if (!stands_alone(nfkc(source), "pandas")) return;
        py::module_ ast = py::module_::import("ast");
        py::object import = ast.attr("Import"), import_from = ast.attr("ImportFrom");
        for (py::handle node : ast.attr("walk")(tree)) {
            if (is_instance(node, import)) {
                for (py::handle alias : node.attr("names"))
                    if (py::str(alias.attr("name")).equal(py::str("pandas")))
                        modules.insert(alias.attr("asname").is_none() ? std::string("pandas")
                                                                      : alias.attr("asname").cast<std::string>());
            } else if (is_instance(node, import_from) && !node.attr("module").is_none() &&
                       py::str(node.attr("module")).equal(py::str("pandas")) && node.attr("level").cast<int>() == 0) {
                for (py::handle alias : node.attr("names"))
                    if (py::str(alias.attr("name")).equal(py::str("eval")))
                        evals.insert(alias.attr("asname").is_none() ? std::string("eval")
                                                                    : alias.attr("asname").cast<std::string>());
            }
        }
    }
};

// A call that hands pandas an expression: `pd.eval(...)` (by whatever name), or a frame's
// `query(...)`/`eval(...)`. `expression` is its text's node; `scoped` where the call says where
// its names are read (they stay as written then).
struct ExpressionCall {
    bool pandas_eval = false;
    bool scoped = false;
    py::object expression = py::none();
};

std::optional<ExpressionCall> expression_call(py::handle call, const PandasNames& pandas) {
    py::object function = call.attr("func");
    ExpressionCall found;
    if (is(function, "Attribute")) {
        const std::string method = function.attr("attr").cast<std::string>();
        if (std::none_of(std::begin(kExpressionMethods), std::end(kExpressionMethods), [&](const char* m) { return method == m; }))
            return std::nullopt;
        py::object owner = function.attr("value");
        found.pandas_eval = method == "eval" && is(owner, "Name") && pandas.modules.count(owner.attr("id").cast<std::string>());
    } else if (is(function, "Name") && pandas.evals.count(function.attr("id").cast<std::string>())) {
        found.pandas_eval = true;
    } else {
        return std::nullopt;
    }
    py::list args = call.attr("args");
    for (py::handle arg : args)
        if (is(arg, "Starred")) found.scoped = true;
    if (found.pandas_eval && args.size() > kEvalPositionalsBeforeScopes) found.scoped = true;
    if (args.size() > 0) found.expression = args[0];
    for (py::handle keyword : call.attr("keywords")) {
        py::object name = keyword.attr("arg");
        if (name.is_none()) {
            found.scoped = true;  // **options: it cannot be told
            continue;
        }
        const std::string n = name.cast<std::string>();
        if (std::any_of(std::begin(kEvalScopes), std::end(kEvalScopes), [&](const char* s) { return n == s; })) found.scoped = true;
        if (n == "expr") found.expression = keyword.attr("value");
    }
    return found;
}

// The texts an expression node can give as the run joins its literals: a literal; `+` of two
// (each text of one before each of the other); either of a conditional's or of `or`/`and`'s
// values. A literal is its node; a value only the run knows, None.
using Joined = std::vector<py::object>;

std::vector<Joined> joined_texts(py::handle node, int depth = 0) {
    if (is_text(node)) return {{py::reinterpret_borrow<py::object>(node)}};
    if (depth < kJoinDepth && is(node, "BinOp") && is(node.attr("op"), "Add")) {
        const auto left = joined_texts(node.attr("left"), depth + 1), right = joined_texts(node.attr("right"), depth + 1);
        std::vector<Joined> texts;
        if (left.size() * right.size() > kJoinedTexts) {
            texts = left;
            texts.insert(texts.end(), right.begin(), right.end());
            return texts;
        }
        for (const Joined& l : left)
            for (const Joined& r : right) {
                Joined both = l;
                both.insert(both.end(), r.begin(), r.end());
                texts.push_back(std::move(both));
            }
        return texts;
    }
    std::vector<py::object> either;
    if (depth < kJoinDepth && is(node, "IfExp")) either = {node.attr("body"), node.attr("orelse")};
    if (depth < kJoinDepth && is(node, "BoolOp"))
        for (py::handle value : node.attr("values")) either.push_back(py::reinterpret_borrow<py::object>(value));
    if (either.empty()) return {{py::none()}};
    std::vector<Joined> texts;
    for (const py::object& each : either) {
        auto more = joined_texts(each, depth + 1);
        texts.insert(texts.end(), more.begin(), more.end());
    }
    return texts;
}

// The comprehension kinds: the first iterable belongs to the scope around them, the rest to their own.
constexpr const char* kComprehensions[] = {"ListComp", "SetComp", "GeneratorExp", "DictComp"};
// The statements that bind their target once their value (or a loop's iterable) is evaluated.
constexpr const char* kAssignments[] = {"Assign", "AugAssign", "AnnAssign", "For", "AsyncFor"};

enum class Scope { Module, Function, Class, Comprehension };

// How a place uses a name: reads it, binds it, or unbinds it (`del`, the end of `except ... as`).
enum class Use { Read, Bind, Unbind };

struct Block {
    Scope kind;
    std::size_t parent;
    py::object table;                  // the block's symbol table; None for a comprehension or one not found
    std::vector<py::object> children;  // the tables of the blocks it holds (comprehensions' folded in)
    std::vector<bool> taken;
    std::set<std::string> targets;     // a comprehension's variables
    std::set<std::string> direct;      // the names that a function's own code uses or binds
    // A class body's bindings and unbindings of each name, by where they take effect, and
    // whether each binds: a read before the body's first binding is the notebook's.
    std::map<std::string, std::vector<std::pair<std::size_t, bool>>> events;
};

struct Candidate {
    NotebookReference place;
    std::size_t block;
    Use use;
    std::size_t at;        // where it takes effect, as the interpreter runs the code
    bool declared_global;  // the name of a `global` statement
    bool in_expression;    // a name pandas reads in an expression's text
};

enum class Action { Visit, EnterFunction, EnterClass, EnterComprehension };

struct Item {
    py::object node;
    std::size_t block;
    Action action;
    // Where a binding in the node takes effect: after the value an assignment evaluates first;
    // kNowhere at the node itself; kNotBinding for an annotation without a value.
    std::size_t bind_at = kNowhere;
};

constexpr std::size_t kNotBinding = kNowhere - 1;

// A text's shape: each word that is a name of a frame (`frames`) as one mark, the rest as it
// stands. A literal of the user's keeps its shape in a step's code whatever names the code gives
// the frames since; a value the step quotes ('@df') is not the user's literal '@a'.
std::string shape_of(std::string_view text, const std::set<std::string>& frames) {
    std::string shape;
    for (std::size_t i = 0; i < text.size();) {
        if (!is_name_byte(static_cast<unsigned char>(text[i]))) {
            shape.push_back(text[i++]);
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && is_name_byte(static_cast<unsigned char>(text[i]))) ++i;
        const std::string word(text.substr(start, i - start));
        if (frames.count(nfkc(word))) shape.push_back('\x01');
        else shape.append(word);
    }
    return shape;
}

class Reader {
public:
    Reader(const std::string& source, const std::set<std::string>& names, const std::vector<std::string>* typed,
           const std::set<std::string>& frames)
        : source_(source), names_(names), places_(source), ast_(py::module_::import("ast")), text_(source),
          frames_(frames) {
        frames_.insert(names.begin(), names.end());
        if (typed) {
            typed_shapes_.emplace();
            for (const std::string& text : *typed) typed_shapes_->push_back(shape_of(text, frames_));
        }
        inlined_comprehensions_ = PY_VERSION_HEX >= 0x030C0000;
    }
    // The text's reader calls back into this one.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    std::vector<NotebookReference> run(py::handle tree, py::handle table) {
        pandas_.emplace(source_, tree);
        blocks_.push_back({Scope::Module, 0, py::reinterpret_borrow<py::object>(table), {}, {}, {}, {}, {}});
        fold_children(0);
        std::vector<Item> stack{{py::reinterpret_borrow<py::object>(tree), 0, Action::Visit}};
        // A stack of its own: a long chain of operators nests the tree as deep as it is long.
        while (!stack.empty()) {
            Item item = std::move(stack.back());
            stack.pop_back();
            std::vector<Item> next;
            step(item, next);
            for (auto it = next.rbegin(); it != next.rend(); ++it) stack.push_back(std::move(*it));
        }
        for (Block& block : blocks_)
            for (auto& [name, events] : block.events) std::sort(events.begin(), events.end());
        std::vector<NotebookReference> found;
        for (const Candidate& c : candidates_)
            if (c.declared_global || (c.in_expression ? pandas_reads_the_notebooks(c) : resolves_to_the_notebook(c)))
                found.push_back(c.place);
        // Where a place is both read and bound as the notebook's name, it is renamed as it stands.
        std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) {
            return x.start != y.start ? x.start < y.start : x.form < y.form;
        });
        return found;
    }

private:
    bool wanted(const std::string& name) const { return names_.count(name) > 0; }
    std::size_t start_of(py::handle node) const { return places_.start_of(node); }
    std::size_t end_of(py::handle node) const { return places_.end_of(node); }

    // The block whose scope a name bound at `block` lands in: a comprehension binds a walrus's
    // target in the function or module around it.
    std::size_t binding_block(std::size_t block) const {
        while (blocks_[block].kind == Scope::Comprehension) block = blocks_[block].parent;
        return block;
    }

    void mention(std::size_t block, const std::string& name) {
        if (wanted(name)) blocks_[binding_block(block)].direct.insert(name);
    }

    // A binding or unbinding of `name` in a class body, taking effect at `at`.
    void event(std::size_t block, const std::string& name, Use use, std::size_t at) {
        Block& b = blocks_[binding_block(block)];
        if (b.kind != Scope::Class || use == Use::Read || at == kNowhere || at == kNotBinding || !wanted(name)) return;
        b.events[name].emplace_back(at, use == Use::Bind);
    }

    // A place naming `name` from `start` to `end`, where the source holds that very name, used
    // as `use` from `at` on (from the place itself where not given).
    void candidate(std::size_t start, std::size_t end, const std::string& name, std::size_t block, Use use,
                   std::size_t at = kNowhere, Form form = Form::Plain, bool declared_global = false) {
        if (!wanted(name) || start == kNowhere || end == kNowhere || end < start) return;
        if (at == kNowhere) at = start;
        event(block, name, use, at);
        if (!spells(start, end, name)) return;
        candidates_.push_back({{start, end, name, form}, block, use, at, declared_global, false});
    }

    // Whether the source from `start` to `end` is the identifier `name` as Python reads it, in
    // any spelling of it (`ｄｆ` is df).
    bool spells(std::size_t start, std::size_t end, const std::string& name) const {
        if (start == kNowhere || end == kNowhere || end < start || end > source_.size()) return false;
        if (source_.compare(start, end - start, name) == 0) return true;
        return nfkc(source_.substr(start, end - start)) == name;
    }

    // Where the identifier that ends at `end` starts, and where the one that starts at `start`
    // ends (before `limit`): a spelling may be longer than its name.
    std::size_t word_start(std::size_t end) const {
        std::size_t start = end;
        while (start > 0 && is_name_byte(static_cast<unsigned char>(source_[start - 1]))) --start;
        return start;
    }
    std::size_t word_end(std::size_t start, std::size_t limit) const {
        std::size_t end = start;
        while (end < limit && is_name_byte(static_cast<unsigned char>(source_[end]))) ++end;
        return end;
    }

    // The identifiers from `from` to `to`: a statement's names that its tree gives no place of.
    std::vector<std::pair<std::size_t, std::size_t>> words(std::size_t from, std::size_t to) const {
        std::vector<std::pair<std::size_t, std::size_t>> found;
        for (std::size_t i = from; i < to && i < source_.size();) {
            if (source_[i] == '#') {
                while (i < to && source_[i] != '\n' && source_[i] != '\r') ++i;
            } else if (is_name_byte(static_cast<unsigned char>(source_[i])) && !is_digit(source_[i])) {
                const std::size_t start = i;
                while (i < to && is_name_byte(static_cast<unsigned char>(source_[i]))) ++i;
                found.emplace_back(start, i);
            } else {
                ++i;
            }
        }
        return found;
    }

    // The first identifier `name` among the words from `from` to `to` (after `skip` words).
    void word_candidate(std::size_t from, std::size_t to, const std::string& name, std::size_t block, std::size_t skip,
                        Use use, std::size_t at = kNowhere, bool declared_global = false) {
        if (!wanted(name) || from == kNowhere || to == kNowhere) return;
        std::size_t seen = 0;
        for (const auto& [start, end] : words(from, to)) {
            if (seen++ < skip) continue;
            if (spells(start, end, name)) {
                candidate(start, end, name, block, use, at, Form::Plain, declared_global);
                return;
            }
        }
        event(block, name, use, at);
    }

    // The tables of the blocks that `table` holds, in the order the symbol table made them, with
    // those of comprehensions replaced by the tables they hold (a comprehension's own scope is read
    // from the tree: 3.12 folds most of them away). A comprehension's table has the parameter ".0".
    void fold_into(py::handle table, std::vector<py::object>& out) {
        for (py::handle child : table.attr("get_children")()) {
            py::object identifiers = child.attr("get_identifiers")();
            if (truthy(identifiers.attr("__contains__")(".0"))) fold_into(child, out);
            else out.push_back(py::reinterpret_borrow<py::object>(child));
        }
    }

    void fold_children(std::size_t block) {
        Block& b = blocks_[block];
        if (!b.table.is_none()) fold_into(b.table, b.children);
        b.taken.assign(b.children.size(), false);
    }

    // The table of the block `name` that starts at line `lineno` and stands in `block`: the first
    // of that name and line not taken yet (the symbol table makes them in the order the tree is
    // read here).
    py::object table_of(std::size_t block, const std::string& name, py::handle lineno) {
        Block& owner = blocks_[binding_block(block)];
        for (std::size_t i = 0; i < owner.children.size(); ++i) {
            py::object child = owner.children[i];
            if (owner.taken[i] || child.attr("get_name")().cast<std::string>() != name ||
                !child.attr("get_lineno")().equal(lineno))
                continue;
            owner.taken[i] = true;
            return child;
        }
        return py::none();
    }

    std::size_t enter(Scope kind, std::size_t parent, py::object table) {
        blocks_.push_back({kind, parent, std::move(table), {}, {}, {}, {}, {}});
        fold_children(blocks_.size() - 1);
        return blocks_.size() - 1;
    }

    void add_all(std::vector<Item>& next, py::handle nodes, std::size_t block, std::size_t bind_at = kNowhere) {
        if (nodes.is_none()) return;
        for (py::handle node : nodes)
            if (!node.is_none()) next.push_back({py::reinterpret_borrow<py::object>(node), block, Action::Visit, bind_at});
    }

    void add(std::vector<Item>& next, py::handle node, std::size_t block, std::size_t bind_at = kNowhere) {
        if (!node.is_none()) next.push_back({py::reinterpret_borrow<py::object>(node), block, Action::Visit, bind_at});
    }

    // The names a function's arguments bind, and their defaults and annotations (which the scope
    // around it evaluates).
    void parameters(py::handle arguments, std::size_t function) {
        for (const char* field : {"posonlyargs", "args", "kwonlyargs"})
            for (py::handle arg : arguments.attr(field)) mention(function, arg.attr("arg").cast<std::string>());
        for (const char* field : {"vararg", "kwarg"}) {
            py::object arg = arguments.attr(field);
            if (!arg.is_none()) mention(function, arg.attr("arg").cast<std::string>());
        }
    }

    void annotations(std::vector<Item>& next, py::handle arguments, std::size_t block) {
        for (const char* field : {"posonlyargs", "args", "kwonlyargs"})
            for (py::handle arg : arguments.attr(field)) add(next, arg.attr("annotation"), block);
        for (const char* field : {"vararg", "kwarg"}) {
            py::object arg = arguments.attr(field);
            if (!arg.is_none()) add(next, arg.attr("annotation"), block);
        }
    }

    // The scope of a generic's type parameters (3.12: `def f[T](x: T)`), which its annotations,
    // bases and value read, and which holds its own block; `block` where it has none.
    std::size_t type_parameters(std::vector<Item>& next, py::handle node, const std::string& name, std::size_t block) {
        py::object parameters = py::getattr(node, "type_params", py::none());
        if (parameters.is_none() || py::len(parameters) == 0) return block;
        const std::size_t scope = enter(Scope::Function, block, table_of(block, name, node.attr("lineno")));
        for (py::handle parameter : parameters) {
            mention(scope, parameter.attr("name").cast<std::string>());
            add(next, py::getattr(parameter, "bound", py::none()), scope);
            add(next, py::getattr(parameter, "default_value", py::none()), scope);
        }
        return scope;
    }

    // The variables of a pandas expression that the run joins of `joined` (literals, and values
    // only the run knows), read where the literals stand; a literal it cannot place in the
    // source (or, in a step's code, one the user did not type) is a value only the run knows.
    void read_expression(const Joined& joined, std::size_t block, Names which) {
        // The text as the tree gives it; each literal's pieces are found only once the text holds
        // a name read.
        struct Part {
            Py_ssize_t from;
            py::object node;  // None: a value only the run knows
            py::str text;
        };
        std::vector<Part> parts;
        py::list texts;
        Py_ssize_t length = 0;
        bool worth_reading = false;
        for (const py::object& node : joined) {
            handled_.insert(node.is_none() ? kNowhere : start_of(node));
            std::optional<py::str> text;
            if (!node.is_none() && typed_literal(start_of(node), end_of(node)) && names_may_stand_in(node, which))
                text = text_of(node);
            parts.push_back({length, text ? node : py::none(), text ? *text : py::str(kValueOfTheRun)});
            worth_reading = worth_reading || text.has_value();
            texts.append(parts.back().text);
            length += PyUnicode_GET_LENGTH(parts.back().text.ptr());
        }
        if (!worth_reading) return;
        const py::str text = fl::join("", texts);
        for (const TextName& name : text_.names(text, which)) {
            const py::str word = substring(text, name.start, name.end);
            // As written, and as Python (and pandas) read it.
            const std::string written = word.cast<std::string>(), n = nfkc(written);
            if (!wanted(n)) continue;
            // The literal, and its piece, that holds the whole name: one written across two is no
            // place of the source.
            auto part = std::upper_bound(parts.begin(), parts.end(), name.start,
                                         [](Py_ssize_t at, const Part& p) { return at < p.from; });
            if (part == parts.begin()) continue;
            --part;
            if (part->node.is_none() || name.end - part->from > PyUnicode_GET_LENGTH(part->text.ptr())) continue;
            const auto pieces = text_.pieces(part->node, start_of(part->node), end_of(part->node));
            if (!pieces) continue;
            Py_ssize_t at = name.start - part->from;
            for (const Piece& piece : *pieces) {
                const Py_ssize_t size = PyUnicode_GET_LENGTH(piece.text.ptr());
                if (at < size) {
                    const std::size_t start = at + (name.end - name.start) <= size ? text_.place(piece, at, word) : kNowhere;
                    if (start != kNowhere && source_.compare(start, written.size(), written) == 0)
                        candidates_.push_back(
                            {{start, start + written.size(), n, Form::Plain}, block, Use::Read, start, false, true});
                    break;
                }
                at -= size;
            }
        }
    }

    // Whether a name of the notebook may stand in the text of the string node: one of the names
    // read (after an `@` where only those are read). Most literals hold none; they are not read.
    bool names_may_stand_in(py::handle node, Names which) const {
        const auto text = text_of(node);
        if (!text) return false;
        if (which == Names::AtNames && !truthy(text->attr("__contains__")("@"))) return false;
        py::str read = nfkc(*text);
        return std::any_of(names_.begin(), names_.end(),
                           [&](const std::string& name) { return truthy(read.attr("__contains__")(name)); });
    }

    // Whether the literal from `start` to `end` may be a pandas expression the user typed: any
    // literal of code that is all the user's; in a step's code, one that stands in a text the user
    // typed into the step (by its shape), not a label or value the step quotes.
    bool typed_literal(std::size_t start, std::size_t end) const {
        if (!typed_shapes_) return true;
        if (start == kNowhere || end == kNowhere || end > source_.size() || start >= end) return false;
        const std::string shape = shape_of(std::string_view(source_).substr(start, end - start), frames_);
        return std::any_of(typed_shapes_->begin(), typed_shapes_->end(),
                           [&](const std::string& text) { return text.find(shape) != std::string::npos; });
    }

    void step(const Item& item, std::vector<Item>& next) {
        py::handle node = item.node;
        const std::size_t block = item.block;
        switch (item.action) {
            case Action::EnterFunction: {
                const bool lambda = is(node, "Lambda");
                const std::string name = lambda ? "lambda" : node.attr("name").cast<std::string>();
                const std::size_t function = enter(Scope::Function, block, table_of(block, name, node.attr("lineno")));
                parameters(node.attr("args"), function);
                if (lambda) add(next, node.attr("body"), function);
                else add_all(next, node.attr("body"), function);
                return;
            }
            case Action::EnterClass: {
                const std::size_t cls =
                    enter(Scope::Class, block, table_of(block, node.attr("name").cast<std::string>(), node.attr("lineno")));
                add_all(next, node.attr("body"), cls);
                return;
            }
            case Action::EnterComprehension: {
                const std::size_t comprehension = enter(Scope::Comprehension, block, py::none());
                py::list generators = node.attr("generators");
                for (py::handle generator : generators)
                    for (py::handle sub : ast_.attr("walk")(generator.attr("target")))
                        if (is(sub, "Name") && is_instance(sub.attr("ctx"), ast_.attr("Store")))
                            blocks_[comprehension].targets.insert(sub.attr("id").cast<std::string>());
                // In the symbol table's order: the first variable and conditions, the other
                // generators, the value (of a dict's, before its key) and the element.
                for (std::size_t k = 0; k < generators.size(); ++k) {
                    add(next, generators[k].attr("target"), comprehension);
                    if (k > 0) add(next, generators[k].attr("iter"), comprehension);
                    add_all(next, generators[k].attr("ifs"), comprehension);
                }
                if (py::hasattr(node, "value")) add(next, node.attr("value"), comprehension);
                add(next, node.attr(py::hasattr(node, "elt") ? "elt" : "key"), comprehension);
                return;
            }
            case Action::Visit: break;
        }
        const std::string kind = kind_of(node);
        if (kind == "Name") {
            const std::string id = node.attr("id").cast<std::string>();
            if (!wanted(id)) return;
            if (blocks_[block].kind != Scope::Comprehension) mention(block, id);
            else blocks_[block].direct.insert(id);
            py::object context = node.attr("ctx");
            const Use use = is(context, "Load") ? Use::Read : is(context, "Del") ? Use::Unbind : Use::Bind;
            candidate(start_of(node), end_of(node), id, block, use, use == Use::Bind ? item.bind_at : kNowhere);
            return;
        }
        if (kind == "Constant") {
            // Any text may be a pandas expression (`cond = 'Fare > @df.Fare.mean()'`): its `@name`s
            // are read where it stands, unless the call it stands in read it already.
            if (PyUnicode_Check(node.attr("value").ptr()) && !handled_.count(start_of(node)))
                read_expression({py::reinterpret_borrow<py::object>(node)}, block, Names::AtNames);
            return;
        }
        if (kind == "JoinedStr") {
            // Its text here; the code of its fields (and of their format specifications) below.
            if (!handled_.count(start_of(node))) read_expression({py::reinterpret_borrow<py::object>(node)}, block, Names::AtNames);
            for (py::handle value : node.attr("values"))
                if (is(value, "FormattedValue")) add(next, value, block);
            return;
        }
        if (kind == "FormattedValue") {
            add(next, node.attr("value"), block);
            py::object specification = node.attr("format_spec");
            if (!specification.is_none())
                for (py::handle value : specification.attr("values"))
                    if (is(value, "FormattedValue")) add(next, value, block);
            return;
        }
        if (kind == "FunctionDef" || kind == "AsyncFunctionDef" || kind == "ClassDef") {
            const std::string name = node.attr("name").cast<std::string>();
            mention(block, name);
            // The name follows "def", "async def" or "class"; bound once the definition is made.
            word_candidate(start_of(node), end_of(node), name, block, kind == "AsyncFunctionDef" ? 2 : 1, Use::Bind,
                           end_of(node));
            add_all(next, node.attr("decorator_list"), block);
            if (kind == "ClassDef") {
                const std::size_t scope = type_parameters(next, node, name, block);
                add_all(next, node.attr("bases"), scope);
                add_all(next, node.attr("keywords"), scope);
                next.push_back({py::reinterpret_borrow<py::object>(node), scope, Action::EnterClass});
                return;
            }
            py::object arguments = node.attr("args");
            add_all(next, arguments.attr("defaults"), block);
            add_all(next, arguments.attr("kw_defaults"), block);
            const std::size_t scope = type_parameters(next, node, name, block);
            annotations(next, arguments, scope);
            add(next, node.attr("returns"), scope);
            next.push_back({py::reinterpret_borrow<py::object>(node), scope, Action::EnterFunction});
            return;
        }
        if (kind == "Lambda") {
            py::object arguments = node.attr("args");
            add_all(next, arguments.attr("defaults"), block);
            add_all(next, arguments.attr("kw_defaults"), block);
            next.push_back({py::reinterpret_borrow<py::object>(node), block, Action::EnterFunction});
            return;
        }
        if (std::any_of(std::begin(kComprehensions), std::end(kComprehensions), [&](const char* k) { return kind == k; })) {
            add(next, py::list(node.attr("generators"))[0].attr("iter"), block);
            next.push_back({py::reinterpret_borrow<py::object>(node), block, Action::EnterComprehension});
            return;
        }
        if (kind == "NamedExpr") {
            add(next, node.attr("value"), block);
            // A walrus binds in the function or module around the comprehensions that hold it.
            add(next, node.attr("target"), binding_block(block), end_of(node.attr("value")));
            return;
        }
        if (std::any_of(std::begin(kAssignments), std::end(kAssignments), [&](const char* k) { return kind == k; })) {
            // The target is bound once the value (the loop's iterable) is evaluated: `df = df.head()`
            // in a class body reads the notebook's df first. An annotation alone binds nothing.
            const bool loop = kind == "For" || kind == "AsyncFor";
            py::object value = node.attr(loop ? "iter" : "value");
            const std::size_t bind_at = value.is_none() ? kNotBinding : end_of(value);
            // An augmented assignment reads its target before it binds it: in a class body, the
            // notebook's name, bound to the class's once the value is computed.
            if (kind == "AugAssign" && is(node.attr("target"), "Name")) {
                py::object target = node.attr("target");
                candidate(start_of(target), end_of(target), target.attr("id").cast<std::string>(), block, Use::Read,
                          start_of(node), Form::AugmentedRead);
            }
            // The fields in the symbol table's order: the targets first.
            if (kind == "Assign") add_all(next, node.attr("targets"), block, bind_at);
            else add(next, node.attr("target"), block, bind_at);
            if (kind == "AnnAssign") add(next, node.attr("annotation"), block);
            add(next, value, block);
            if (loop) {
                add_all(next, node.attr("body"), block);
                add_all(next, node.attr("orelse"), block);
            }
            return;
        }
        if (kind == "Global" || kind == "Nonlocal") {
            for (py::handle name : node.attr("names")) {
                const std::string n = name.cast<std::string>();
                mention(block, n);
                if (kind == "Global") word_candidate(start_of(node), end_of(node), n, block, 1, Use::Bind, kNotBinding, true);
            }
            return;
        }
        if (kind == "alias") {
            alias(node, block);
            return;
        }
        if (kind == "ExceptHandler" && !node.attr("name").is_none()) {
            const std::string name = node.attr("name").cast<std::string>();
            mention(block, name);
            py::object type = node.attr("type");
            const std::size_t after = type.is_none() ? kNowhere : end_of(type);
            bool placed = false;
            if (after != kNowhere) {
                // "except E as name:": the second word after the exception's expression.
                const auto found = words(after, source_.size());
                if (found.size() >= 2 && source_.compare(found[0].first, 2, "as") == 0 &&
                    spells(found[1].first, found[1].second, name)) {
                    candidate(found[1].first, found[1].second, name, block, Use::Bind);
                    placed = true;
                }
            }
            if (!placed) event(block, name, Use::Bind, start_of(node));
            // The handler's end unbinds the name.
            event(block, name, Use::Unbind, end_of(node));
        } else if ((kind == "MatchAs" || kind == "MatchStar") && !node.attr("name").is_none()) {
            // "pattern as name", "name" or "*name": the last word.
            const std::string name = node.attr("name").cast<std::string>();
            mention(block, name);
            const std::size_t end = end_of(node);
            if (end != kNowhere && end <= source_.size()) candidate(word_start(end), end, name, block, Use::Bind);
        } else if (kind == "MatchMapping" && !node.attr("rest").is_none()) {
            // "{..., **name}": the first word after the last pattern.
            const std::string name = node.attr("rest").cast<std::string>();
            mention(block, name);
            py::list patterns = node.attr("patterns");
            const std::size_t from = patterns.size() > 0 ? end_of(patterns[patterns.size() - 1]) : start_of(node);
            word_candidate(from, end_of(node), name, block, 0, Use::Bind);
        } else if (kind == "TypeAlias") {
            const std::string name = node.attr("name").attr("id").cast<std::string>();
            add(next, node.attr("name"), block);
            const std::size_t scope = type_parameters(next, node, name, block);
            const std::size_t alias = enter(Scope::Function, scope, table_of(scope, name, node.attr("lineno")));
            add(next, node.attr("value"), alias);
            return;
        } else if (kind == "Call") {
            eval_names(node, block);
        }
        for (py::handle child : ast_.attr("iter_child_nodes")(node)) add(next, child, block, item.bind_at);
    }

    // An import's name: "name as asname" binds its last word; "name" binds it (renamed, it takes
    // an `as`); "package.module" binds the package.
    void alias(py::handle node, std::size_t block) {
        py::object as = node.attr("asname");
        const std::string name = node.attr("name").cast<std::string>();
        const std::size_t start = start_of(node), end = end_of(node);
        if (!as.is_none()) {
            const std::string bound = as.cast<std::string>();
            mention(block, bound);
            if (end != kNowhere && end <= source_.size()) candidate(word_start(end), end, bound, block, Use::Bind);
            return;
        }
        const std::string package = name.substr(0, name.find('.'));
        mention(block, package);
        if (package == name) {
            candidate(start, end, name, block, Use::Bind, kNowhere, Form::ImportAs);
        } else if (wanted(package) && start != kNowhere && end != kNowhere && end <= source_.size() &&
                   spells(start, word_end(start, end), package) && word_end(start, end) < end) {
            event(block, package, Use::Bind, start);
            candidates_.push_back({{start, end, package, Form::DottedImport}, block, Use::Bind, start, false, false});
        }
    }

    // The expression a call hands pandas: `pd.eval` reads its plain names and `@name`s as the
    // caller's variables, a frame's `query`/`eval` its `@name`s. Where the call says where they
    // are read, its literals are left as written.
    void eval_names(py::handle call, std::size_t block) {
        const auto found = expression_call(call, *pandas_);
        if (!found || found->expression.is_none()) return;
        for (const Joined& joined : joined_texts(found->expression)) {
            if (found->scoped) {
                for (const py::object& node : joined)
                    if (!node.is_none()) handled_.insert(start_of(node));
                continue;
            }
            read_expression(joined, block, found->pandas_eval ? Names::PlainNames : Names::AtNames);
        }
    }

    // Whether `c` names a variable of the notebook. A comprehension's variable is its own; a
    // function's name is its own where its symbol table says it is local, a parameter or a
    // variable of a function around it (a function's table is read only for the names its own
    // code uses: 3.12 folds the variables of its comprehensions into it); a class body's names
    // are the class's from the body's first binding on (before it, the body reads the
    // notebook's), and no function or comprehension inside it sees them.
    bool resolves_to_the_notebook(const Candidate& c) const {
        const std::string& name = c.place.name;
        for (std::size_t b = c.block;; b = blocks_[b].parent) {
            const Block& at = blocks_[b];
            if (at.kind == Scope::Module) return true;
            if (at.kind == Scope::Comprehension) {
                if (at.targets.count(name)) return false;
                continue;
            }
            if (at.kind == Scope::Class && b != c.block) continue;
            if (at.kind == Scope::Function && !at.direct.count(name)) continue;
            // A table not found (never seen) tells nothing: the name is left as it is.
            if (at.table.is_none()) return false;
            py::object symbol;
            try {
                symbol = at.table.attr("lookup")(name);
            } catch (py::error_already_set& error) {
                if (!error.matches(PyExc_KeyError)) throw;
                continue;
            }
            if (at.kind == Scope::Class && c.use == Use::Read && truthy(symbol.attr("is_local")()))
                return !bound_before(at, name, c.at);
            return truthy(symbol.attr("is_global")());
        }
    }

    // Whether pandas reads the name of the expression's text at `c` from the notebook: it reads
    // a variable in the locals of the frame that calls it, then in its globals, the notebook's.
    // A function's locals are its own names and the variables of functions around it that its
    // code reads (not those it does not: `inner` sees no `df` of `outer`'s through a string); a
    // class body's, the names it bound so far; a comprehension's (before 3.12, which runs it in
    // the frame around it), its variables and those its code reads.
    bool pandas_reads_the_notebooks(const Candidate& c) const {
        const std::string& name = c.place.name;
        std::size_t b = c.block;
        // The frame that calls pandas: from 3.12 on a comprehension runs in the one around it.
        while (inlined_comprehensions_ && blocks_[b].kind == Scope::Comprehension && !blocks_[b].targets.count(name))
            b = blocks_[b].parent;
        const Block& frame = blocks_[b];
        switch (frame.kind) {
            case Scope::Module: return true;
            case Scope::Class: return !bound_before(frame, name, c.at);
            case Scope::Comprehension: {
                if (frame.targets.count(name)) return false;
                if (!frame.direct.count(name)) return true;
                Candidate read = c;
                read.block = b;
                read.in_expression = false;
                return resolves_to_the_notebook(read);
            }
            case Scope::Function: break;
        }
        if (frame.table.is_none()) return false;
        try {
            py::object symbol = frame.table.attr("lookup")(name);
            return !(truthy(symbol.attr("is_local")()) || truthy(symbol.attr("is_free")()));
        } catch (py::error_already_set& error) {
            if (!error.matches(PyExc_KeyError)) throw;
            return true;
        }
    }

    // Whether the class body `block` holds `name` bound where it takes effect before `at`.
    static bool bound_before(const Block& block, const std::string& name, std::size_t at) {
        const auto found = block.events.find(name);
        if (found == block.events.end()) return false;
        const auto& events = found->second;
        auto after = std::lower_bound(events.begin(), events.end(), std::make_pair(at, false));
        return after != events.begin() && std::prev(after)->second;
    }

    const std::string& source_;
    const std::set<std::string>& names_;
    Places places_;
    py::module_ ast_;
    PythonText text_;
    std::optional<PandasNames> pandas_;
    // The literals whose text a call that hands pandas an expression read (or left as written).
    std::set<std::size_t> handled_;
    // The names of frames, which a step's code may write otherwise than the texts the user typed.
    std::set<std::string> frames_;
    bool inlined_comprehensions_ = false;
    // The shapes of the texts the user typed into a step, where the source is a step's code.
    std::optional<std::vector<std::string>> typed_shapes_;
    std::vector<Block> blocks_;
    std::vector<Candidate> candidates_;
};

// Python's tree of `source` (and its symbol table, where `table` is given); none where it
// cannot parse it.
bool parsed(const std::string& source, py::object& tree, py::object* table) {
    try {
        py::str text(source);
        tree = fl::parse_python(text);
        if (table) *table = fl::symbol_table(text);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        return false;
    }
    return true;
}

}  // namespace

std::optional<std::vector<NotebookReference>> notebook_references(const std::string& source,
                                                                  const std::set<std::string>& names,
                                                                  const std::vector<std::string>* typed,
                                                                  const std::set<std::string>& frames) {
    // Most code names none of them as a word of its own (step code holds the placeholders, whose
    // words hold a frame's name): it is not parsed.
    const std::string read = nfkc(source);
    if (std::none_of(names.begin(), names.end(), [&](const std::string& name) { return stands_alone(read, name); }))
        return std::vector<NotebookReference>{};
    py::object tree, table;
    if (!parsed(source, tree, &table)) return std::nullopt;
    return Reader(source, names, typed, frames).run(tree, table);
}

std::string rename_notebook_names(const std::string& source, const std::vector<std::pair<std::string, std::string>>& renames,
                                  const std::vector<std::string>* typed, std::set<std::string> frames) {
    std::map<std::string, std::string> to(renames.begin(), renames.end());
    std::set<std::string> names;
    for (const auto& [name, renamed] : to) {
        names.insert(name);
        frames.insert(renamed);
    }
    const auto found = notebook_references(source, names, typed, frames);
    if (!found || found->empty()) return source;
    std::string out;
    std::size_t at = 0;
    for (const NotebookReference& place : *found) {
        if (place.start < at) continue;
        out.append(source, at, place.start - at);
        const std::string& renamed = to[place.name];
        switch (place.form) {
            case Form::Plain: out.append(renamed); break;
            case Form::ImportAs: out.append(source, place.start, place.end - place.start).append(" as ").append(renamed); break;
            case Form::DottedImport:
                out.append(source, place.start, place.end - place.start)
                    .append(" as ").append(renamed).append(", ").append(place.name).append(" as ").append(renamed);
                break;
            case Form::AugmentedRead:
                out.append(place.name).append(" = ").append(renamed).append("; ").append(place.name);
                break;
        }
        at = place.end;
    }
    return out.append(source, at, kNowhere);
}

std::vector<std::string> pandas_eval_names(const std::string& source) {
    std::vector<std::string> names;
    if (!stands_alone(nfkc(source), "eval")) return names;
    py::object tree;
    if (!parsed(source, tree, nullptr)) return names;
    Places places(source);
    PythonText text(source);
    const PandasNames pandas(source, tree);
    py::object call = py::module_::import("ast").attr("Call");
    for (py::handle node : py::module_::import("ast").attr("walk")(tree)) {
        if (!is_instance(node, call)) continue;
        const auto found = expression_call(node, pandas);
        if (!found || !found->pandas_eval || found->scoped || found->expression.is_none()) continue;
        for (const Joined& joined : joined_texts(found->expression)) {
            py::list texts;
            for (const py::object& literal : joined) {
                const auto each = literal.is_none() ? std::nullopt : text_of(literal);
                texts.append(each ? *each : py::str(kValueOfTheRun));
            }
            const py::str expression = fl::join("", texts);
            for (const TextName& name : text.names(expression, Names::PlainNames)) {
                const std::string each = nfkc(substring(expression, name.start, name.end)).cast<std::string>();
                if (each != kValueOfTheRun) names.push_back(each);
            }
        }
    }
    return names;
}

}  // namespace fl::code
