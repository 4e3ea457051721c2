// code_scopes.cpp: where code names a variable of the notebook (see code_scopes.hpp). Python's
// parser gives the places (ast), its symbol table the scopes of functions, lambdas and classes
// (symtable); what neither says is read here from the tree: comprehensions, whose tables 3.12
// folds into the scope around them (PEP 709, and with them the tables of the functions they
// hold), the order in which a class body binds its names, and the names pandas reads in strings.
#include "code_scopes.hpp"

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
bool is_quote(char c) { return c == '\'' || c == '"'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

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

// The text of the string literals of the source as pandas reads an expression: the strings
// quoted inside it (and `column names` in backticks) hold no names, and neither do the
// replacement fields of an f-string, which are code (its tree gives their names). The text is
// scanned as the source holds it, escapes included: the parts of an f-string's tree have the
// place of the whole string before 3.12. `found(start, end)` takes each name.
class LiteralText {
public:
    using Found = std::function<void(std::size_t, std::size_t)>;

    LiteralText(const std::string& source, Found found) : source_(source), found_(std::move(found)) {}

    // Whether a string literal starts at `i`: its prefix letters and a quote.
    bool string_starts(std::size_t i) const {
        std::size_t j = i;
        while (j < source_.size() && j - i < 3 && std::string("rRbBfFuU").find(source_[j]) != std::string::npos) ++j;
        return j < source_.size() && is_quote(source_[j]) &&
               (j == i || i == 0 || !is_name_byte(static_cast<unsigned char>(source_[i - 1])));
    }

    // The literals from `start` to `end` (one node: literals written one after another, comments
    // between them), their text as one expression whose open quote is `quoted`. A span that does
    // not start with a literal is not read (a place the tree got wrong).
    void scan(std::size_t start, std::size_t end, Names names, char& quoted) {
        if (start == kNowhere || end == kNowhere || end > source_.size() || !string_starts(start)) return;
        for (std::size_t i = start; i < end;) {
            if (source_[i] == '#') {
                while (i < end && source_[i] != '\n' && source_[i] != '\r') ++i;
            } else if (string_starts(i)) {
                i = literal(i, end, names, &quoted);
            } else {
                ++i;
            }
        }
    }

private:
    // The literal that starts at `i` (before `limit`); its text is read where `quoted` is given.
    // Returns where it ends.
    std::size_t literal(std::size_t i, std::size_t limit, Names names, char* quoted) {
        bool raw = false, formatted = false, bytes = false;
        for (; !is_quote(source_[i]); ++i) {
            raw = raw || source_[i] == 'r' || source_[i] == 'R';
            formatted = formatted || source_[i] == 'f' || source_[i] == 'F';
            bytes = bytes || source_[i] == 'b' || source_[i] == 'B';
        }
        if (bytes) quoted = nullptr;  // no expression's text
        const char q = source_[i];
        const bool triple = source_.compare(i, 3, std::string(3, q)) == 0;
        const std::size_t width = triple ? 3 : 1;
        const std::size_t first = i + width;
        i = first;
        while (i < limit) {
            const char c = source_[i];
            if (c == q && (!triple || source_.compare(i, 3, std::string(3, q)) == 0)) return i + width;
            if (c == '\\' && !raw && source_.compare(i, 3, "\\N{") == 0) {
                // A character by its name: \N{...}, no field.
                while (i < limit && source_[i] != '}') ++i;
                ++i;
            } else if (c == '\\' && i + 1 < limit) {
                // An escaped quote is a quote of the expression's text (a raw string keeps the backslash too).
                if (quoted && is_quote(source_[i + 1])) text_at(i + 1, i + 2, first, names, quoted);
                i += 2;
            } else if (formatted && (c == '{' || c == '}') && i + 1 < limit && source_[i + 1] == c) {
                i += 2;
            } else if (formatted && c == '{') {
                i = field(i + 1, limit);
            } else if (quoted) {
                i = text_at(i, limit, first, names, quoted);
            } else {
                ++i;
            }
        }
        return limit;
    }

    // A replacement field from after its "{": its expression and its format specification,
    // which may hold fields of its own. Returns where it ends.
    std::size_t field(std::size_t i, std::size_t limit) {
        int depth = 0;
        while (i < limit) {
            const char c = source_[i];
            if (string_starts(i)) {
                i = literal(i, limit, Names::AtNames, nullptr);
                continue;
            }
            if (c == '(' || c == '[' || c == '{') ++depth;
            else if ((c == ')' || c == ']') && depth > 0) --depth;
            else if (c == '}' && depth > 0) --depth;
            else if (c == '}') return i + 1;
            else if (c == '!' && depth == 0 && i + 1 < limit && source_[i + 1] != '=') {
                i += 2;
                continue;
            } else if (c == ':' && depth == 0) {
                for (++i; i < limit && source_[i] != '}';) i = source_[i] == '{' ? field(i + 1, limit) : i + 1;
                return i < limit ? i + 1 : limit;
            }
            ++i;
        }
        return limit;
    }

    // The expression's text at `i` (of a literal whose text starts at `first`): a quote opens or
    // closes a string of the expression; outside one, `@` and a name are a variable (an `@`
    // right after a word is none: an e-mail address), and so is a plain name where pandas reads
    // plain names as variables, other than an attribute (after a dot), a number's letters, or an
    // assignment's target (`name = ...`). Returns where the text goes on.
    std::size_t text_at(std::size_t i, std::size_t limit, std::size_t first, Names names, char* quoted) {
        const char c = source_[i];
        if (*quoted) {
            if (c == *quoted) *quoted = 0;
            return i + 1;
        }
        if (c == '\'' || c == '"' || c == '`') {
            *quoted = c;
            return i + 1;
        }
        if (c == '@') {
            std::size_t start = i + 1;
            while (start < limit && is_blank(source_[start])) ++start;
            const std::size_t end = word_end(start, limit);
            if (end > start && !is_digit(source_[start]) && (i == first || !is_name_byte(static_cast<unsigned char>(source_[i - 1]))))
                found_(start, end);
            return std::max(end, i + 1);
        }
        if (!is_name_byte(static_cast<unsigned char>(c))) return i + 1;
        const std::size_t end = word_end(i, limit);
        if (is_digit(c)) {
            // A number, its exponent, fraction and suffix with it (1e5, 2.5j).
            std::size_t j = end;
            while (j < limit && (source_[j] == '.' || is_name_byte(static_cast<unsigned char>(source_[j])))) ++j;
            return j;
        }
        if (names == Names::PlainNames) {
            std::size_t before = i;
            while (before > first && is_blank(source_[before - 1])) --before;
            std::size_t after = end;
            while (after < limit && is_blank(source_[after])) ++after;
            const bool attribute = before > first && source_[before - 1] == '.';
            const bool target = after + 1 < limit && source_[after] == '=' && source_[after + 1] != '=';
            if (!attribute && !target) found_(i, end);
        }
        return end;
    }

    std::size_t word_end(std::size_t i, std::size_t limit) const {
        while (i < limit && is_name_byte(static_cast<unsigned char>(source_[i]))) ++i;
        return i;
    }

    const std::string& source_;
    Found found_;
};

// The keywords of `pd.eval` that say where its expression's names are read other than in the
// caller's scope (the dictionaries the code passes, the frame `level` calls up): its names are
// then left as the user wrote them. The fourth argument on is one of them.
constexpr const char* kEvalScopes[] = {"local_dict", "global_dict", "resolvers", "level"};
constexpr std::size_t kEvalPositionalsBeforeScopes = 3;
// The modules whose `eval` is pandas' (as a notebook imports it).
constexpr const char* kPandasNames[] = {"pd", "pandas"};

// The string literals of the expression that the call `pd.eval(...)` reads its plain names from
// as the caller's variables, in source order: the expression written in the call, or the
// literals it joins with `+`. None for another call.
std::vector<py::object> eval_expression_literals(py::handle call) {
    std::vector<py::object> literals;
    py::object function = call.attr("func");
    if (!is(function, "Attribute") || function.attr("attr").cast<std::string>() != "eval") return literals;
    py::object module = function.attr("value");
    if (!is(module, "Name")) return literals;
    const std::string module_name = module.attr("id").cast<std::string>();
    if (std::none_of(std::begin(kPandasNames), std::end(kPandasNames), [&](const char* n) { return module_name == n; }))
        return literals;
    py::list args = call.attr("args");
    for (py::handle arg : args)
        if (is(arg, "Starred")) return literals;
    if (args.size() > kEvalPositionalsBeforeScopes) return literals;
    py::object expression = args.size() > 0 ? py::object(args[0]) : py::object(py::none());
    for (py::handle keyword : call.attr("keywords")) {
        py::object name = keyword.attr("arg");
        if (name.is_none()) return literals;  // **options: it cannot be told
        const std::string n = name.cast<std::string>();
        if (std::any_of(std::begin(kEvalScopes), std::end(kEvalScopes), [&](const char* s) { return n == s; })) return literals;
        if (n == "expr") expression = keyword.attr("value");
    }
    std::vector<py::object> pending;
    if (!expression.is_none()) pending.push_back(expression);
    while (!pending.empty()) {
        py::object node = pending.back();
        pending.pop_back();
        if (is_text(node)) {
            literals.push_back(node);
        } else if (is(node, "BinOp") && is(node.attr("op"), "Add")) {
            pending.push_back(node.attr("right"));
            pending.push_back(node.attr("left"));
        }
    }
    return literals;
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

// A text's shape: each word (a name, a number) as one mark, the rest as it stands. A literal of the
// user's keeps its shape in a step's code whatever names the code gives the frames since.
std::string shape_of(std::string_view text) {
    std::string shape;
    for (std::size_t i = 0; i < text.size();) {
        if (!is_name_byte(static_cast<unsigned char>(text[i]))) {
            shape.push_back(text[i++]);
            continue;
        }
        while (i < text.size() && is_name_byte(static_cast<unsigned char>(text[i]))) ++i;
        shape.push_back('\x01');
    }
    return shape;
}

class Reader {
public:
    Reader(const std::string& source, const std::set<std::string>& names, const std::vector<std::string>* typed)
        : source_(source), names_(names), places_(source), ast_(py::module_::import("ast")),
          text_(source, [this](std::size_t start, std::size_t end) {
              candidate(start, end, source_.substr(start, end - start), text_block_, Use::Read);
          }) {
        if (typed) {
            typed_shapes_.emplace();
            for (const std::string& text : *typed) typed_shapes_->push_back(shape_of(text));
        }
    }
    // The text's reader calls back into this one.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    std::vector<NotebookReference> run(py::handle tree, py::handle table) {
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
            if (c.declared_global || resolves_to_the_notebook(c)) found.push_back(c.place);
        std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.start < y.start; });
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
        if (source_.compare(start, end - start, name) != 0) return;
        candidates_.push_back({{start, end, name, form}, block, use, at, declared_global});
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
            if (source_.compare(start, end - start, name) == 0) {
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

    // The string literals of the node from `start` to `end`: each `@name` in their text is read
    // where the node stands.
    void read_text(std::size_t start, std::size_t end, std::size_t block, Names names, char& quoted) {
        text_block_ = block;
        text_.scan(start, end, names, quoted);
    }

    // Whether the literal from `start` to `end` may be a pandas expression the user typed: any
    // literal of code that is all the user's; in a step's code, one that stands in a text the user
    // typed into the step (by its shape), not a label or value the step quotes.
    bool typed_literal(std::size_t start, std::size_t end) const {
        if (!typed_shapes_) return true;
        if (start == kNowhere || end == kNowhere || end > source_.size() || start >= end) return false;
        const std::string shape = shape_of(std::string_view(source_).substr(start, end - start));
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
            py::object context = node.attr("ctx");
            const Use use = is(context, "Load") ? Use::Read : is(context, "Del") ? Use::Unbind : Use::Bind;
            candidate(start_of(node), end_of(node), id, block, use, use == Use::Bind ? item.bind_at : kNowhere);
            return;
        }
        if (kind == "Constant") {
            char quoted = 0;
            if (PyUnicode_Check(node.attr("value").ptr()) && typed_literal(start_of(node), end_of(node)))
                read_text(start_of(node), end_of(node), block, Names::AtNames, quoted);
            return;
        }
        if (kind == "JoinedStr") {
            // Its text here; the code of its fields (and of their format specifications) below.
            char quoted = 0;
            if (typed_literal(start_of(node), end_of(node))) read_text(start_of(node), end_of(node), block, Names::AtNames, quoted);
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
                    source_.compare(found[1].first, found[1].second - found[1].first, name) == 0) {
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
            if (end != kNowhere && end >= name.size()) candidate(end - name.size(), end, name, block, Use::Bind);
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
            if (end != kNowhere && end >= bound.size()) candidate(end - bound.size(), end, bound, block, Use::Bind);
            return;
        }
        const std::string package = name.substr(0, name.find('.'));
        mention(block, package);
        if (package == name) {
            candidate(start, end, name, block, Use::Bind, kNowhere, Form::ImportAs);
        } else if (wanted(package) && start != kNowhere && end != kNowhere &&
                   source_.compare(start, package.size(), package) == 0 && start + package.size() < end &&
                   !is_name_byte(static_cast<unsigned char>(source_[start + package.size()]))) {
            event(block, package, Use::Bind, start);
            candidates_.push_back({{start, end, package, Form::DottedImport}, block, Use::Bind, start, false});
        }
    }

    // The plain names of a `pd.eval(...)` expression, which pandas reads as the caller's variables.
    void eval_names(py::handle call, std::size_t block) {
        char quoted = 0;
        for (const py::object& literal : eval_expression_literals(call))
            read_text(start_of(literal), end_of(literal), block, Names::PlainNames, quoted);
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
    LiteralText text_;
    std::size_t text_block_ = 0;  // the block of the literal being read
    // The shapes of the texts the user typed into a step, where the source is a step's code.
    std::optional<std::vector<std::string>> typed_shapes_;
    std::vector<Block> blocks_;
    std::vector<Candidate> candidates_;
};

// Whether `name` stands in `source` as a word of its own.
bool stands_alone(const std::string& source, const std::string& name) {
    for (std::size_t at = source.find(name); !name.empty() && at != kNowhere; at = source.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || !is_name_byte(static_cast<unsigned char>(source[at - 1]))) &&
            (end == source.size() || !is_name_byte(static_cast<unsigned char>(source[end]))))
            return true;
    }
    return false;
}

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
                                                                  const std::vector<std::string>* typed) {
    // Most code names none of them as a word of its own (step code holds the placeholders, whose
    // words hold a frame's name): it is not parsed.
    if (std::none_of(names.begin(), names.end(), [&](const std::string& name) { return stands_alone(source, name); }))
        return std::vector<NotebookReference>{};
    py::object tree, table;
    if (!parsed(source, tree, &table)) return std::nullopt;
    return Reader(source, names, typed).run(tree, table);
}

std::string rename_notebook_names(const std::string& source, const std::vector<std::pair<std::string, std::string>>& renames,
                                  const std::vector<std::string>* typed) {
    std::map<std::string, std::string> to(renames.begin(), renames.end());
    std::set<std::string> names;
    for (const auto& [name, _] : to) names.insert(name);
    const auto found = notebook_references(source, names, typed);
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
        }
        at = place.end;
    }
    return out.append(source, at, kNowhere);
}

std::vector<std::string> pandas_eval_names(const std::string& source) {
    std::vector<std::string> names;
    if (!stands_alone(source, "eval")) return names;
    py::object tree;
    if (!parsed(source, tree, nullptr)) return names;
    Places places(source);
    LiteralText text(source, [&](std::size_t start, std::size_t end) { names.push_back(source.substr(start, end - start)); });
    py::object call = py::module_::import("ast").attr("Call");
    for (py::handle node : py::module_::import("ast").attr("walk")(tree)) {
        if (!is_instance(node, call)) continue;
        char quoted = 0;
        for (const py::object& literal : eval_expression_literals(node))
            text.scan(places.start_of(literal), places.end_of(literal), Names::PlainNames, quoted);
    }
    return names;
}

}  // namespace fl::code
