// code_scopes.cpp: where code names a variable of the notebook (see code_scopes.hpp). Python's
// parser gives the places (ast), its symbol table the scopes of functions, lambdas and classes
// (symtable); what neither says is read here from the tree: comprehensions, whose tables 3.12
// folds into the scope around them (PEP 709, and with them the tables of the functions they
// hold), and `@name` inside a pandas expression string.
#include "code_scopes.hpp"

#include <algorithm>
#include <map>
#include <utility>

namespace fl::code {

namespace {

bool is_name_byte(unsigned char c) { return c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c >= 0x80; }
bool is_quote(char c) { return c == '\'' || c == '"'; }

// The byte offsets where the lines of `source` start, as Python's parser counts lines: a line
// ends at "\n", "\r\n" or a lone "\r".
std::vector<std::size_t> line_starts(const std::string& source) {
    std::vector<std::size_t> starts{0};
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i] == '\r' && i + 1 < source.size() && source[i + 1] == '\n') ++i;
        if (source[i] == '\n' || source[i] == '\r') starts.push_back(i + 1);
    }
    return starts;
}

// The comprehension kinds: the first iterable belongs to the scope around them, the rest to their own.
constexpr const char* kComprehensions[] = {"ListComp", "SetComp", "GeneratorExp", "DictComp"};
// The string argument of these calls is an expression in which `@name` reads a variable of the
// scope that calls them (pandas' DataFrame.query and eval, pd.eval).
constexpr const char* kExpressionCalls[] = {"query", "eval"};

enum class Scope { Module, Function, Class, Comprehension };

struct Block {
    Scope kind;
    std::size_t parent;
    py::object table;                  // the block's symbol table; None for a comprehension or one not found
    std::vector<py::object> children;  // the tables of the blocks it holds (comprehensions' folded in)
    std::vector<bool> taken;
    std::set<std::string> targets;     // a comprehension's variables
    std::set<std::string> direct;      // the names that a function's own code uses or binds
};

struct Candidate {
    NotebookReference place;
    std::size_t block;
    bool declared_global;  // the name of a `global` statement
};

enum class Action { Visit, EnterFunction, EnterClass, EnterComprehension };

struct Item {
    py::object node;
    std::size_t block;
    Action action;
};

class Reader {
public:
    Reader(const std::string& source, const std::set<std::string>& names)
        : source_(source), names_(names), starts_(line_starts(source)), ast_(py::module_::import("ast")) {}

    std::vector<NotebookReference> run(py::handle tree, py::handle table) {
        blocks_.push_back({Scope::Module, 0, py::reinterpret_borrow<py::object>(table), {}, {}, {}, {}});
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
        std::vector<NotebookReference> found;
        for (const Candidate& c : candidates_)
            if (c.declared_global || resolves_to_the_notebook(c.place.name, c.block)) found.push_back(c.place);
        std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.start < y.start; });
        return found;
    }

private:
    // The node's class in the ast module: "Name", "Lambda" ...
    std::string kind_of(py::handle node) const { return py::type::of(node).attr("__name__").cast<std::string>(); }
    bool is(py::handle node, const char* kind) const { return kind_of(node) == kind; }
    bool wanted(const std::string& name) const { return names_.count(name) > 0; }

    std::size_t offset(py::handle node, const char* line, const char* column) const {
        py::object l = node.attr(line), c = node.attr(column);
        if (l.is_none() || c.is_none()) return std::string::npos;
        const auto lineno = l.cast<long>(), col = c.cast<long>();
        if (lineno < 1 || static_cast<std::size_t>(lineno) > starts_.size() || col < 0) return std::string::npos;
        const std::size_t at = starts_[static_cast<std::size_t>(lineno - 1)] + static_cast<std::size_t>(col);
        return at <= source_.size() ? at : std::string::npos;
    }
    std::size_t start_of(py::handle node) const { return offset(node, "lineno", "col_offset"); }
    std::size_t end_of(py::handle node) const { return offset(node, "end_lineno", "end_col_offset"); }

    // The block whose scope a name bound at `block` lands in: a comprehension binds a walrus's
    // target in the function or module around it.
    std::size_t binding_block(std::size_t block) const {
        while (blocks_[block].kind == Scope::Comprehension) block = blocks_[block].parent;
        return block;
    }

    void mention(std::size_t block, const std::string& name) {
        if (wanted(name)) blocks_[binding_block(block)].direct.insert(name);
    }

    // A place naming `name` from `start` to `end`, where the source holds that very name.
    void candidate(std::size_t start, std::size_t end, const std::string& name, std::size_t block, bool declared_global = false,
                   bool alias = false) {
        if (!wanted(name) || start == std::string::npos || end == std::string::npos || end < start) return;
        if (source_.compare(start, end - start, name) != 0) return;
        candidates_.push_back({{start, end, name, alias}, block, declared_global});
    }

    // The identifiers from `from` to `to`: a statement's names that its tree gives no place of.
    std::vector<std::pair<std::size_t, std::size_t>> words(std::size_t from, std::size_t to) const {
        std::vector<std::pair<std::size_t, std::size_t>> found;
        for (std::size_t i = from; i < to && i < source_.size();) {
            if (source_[i] == '#') {
                while (i < to && source_[i] != '\n' && source_[i] != '\r') ++i;
            } else if (is_name_byte(static_cast<unsigned char>(source_[i])) && !(source_[i] >= '0' && source_[i] <= '9')) {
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
                        bool declared_global = false) {
        if (!wanted(name) || from == std::string::npos || to == std::string::npos) return;
        std::size_t seen = 0;
        for (const auto& [start, end] : words(from, to)) {
            if (seen++ < skip) continue;
            if (source_.compare(start, end - start, name) == 0) {
                candidate(start, end, name, block, declared_global);
                return;
            }
        }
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
    // read here). A generic's type parameters have a table around it (3.12).
    py::object table_of(std::size_t block, const std::string& name, py::handle lineno) {
        Block& owner = blocks_[binding_block(block)];
        for (std::size_t i = 0; i < owner.children.size(); ++i) {
            py::object child = owner.children[i];
            if (owner.taken[i] || child.attr("get_name")().cast<std::string>() != name ||
                !child.attr("get_lineno")().equal(lineno))
                continue;
            owner.taken[i] = true;
            if (fl::to_string(py::str(child.attr("get_type")())).rfind("type param", 0) == 0)
                for (py::handle inner : child.attr("get_children")())
                    if (inner.attr("get_name")().cast<std::string>() == name) return py::reinterpret_borrow<py::object>(inner);
            return child;
        }
        return py::none();
    }

    std::size_t enter(Scope kind, std::size_t parent, py::object table) {
        blocks_.push_back({kind, parent, std::move(table), {}, {}, {}, {}});
        fold_children(blocks_.size() - 1);
        return blocks_.size() - 1;
    }

    void add_all(std::vector<Item>& next, py::handle nodes, std::size_t block) {
        if (nodes.is_none()) return;
        for (py::handle node : nodes)
            if (!node.is_none()) next.push_back({py::reinterpret_borrow<py::object>(node), block, Action::Visit});
    }

    void add(std::vector<Item>& next, py::handle node, std::size_t block) {
        if (!node.is_none()) next.push_back({py::reinterpret_borrow<py::object>(node), block, Action::Visit});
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
            candidate(start_of(node), end_of(node), id, block);
            return;
        }
        if (kind == "FunctionDef" || kind == "AsyncFunctionDef" || kind == "ClassDef") {
            const std::string name = node.attr("name").cast<std::string>();
            mention(block, name);
            // The name follows "def", "async def" or "class".
            word_candidate(start_of(node), end_of(node), name, block, kind == "AsyncFunctionDef" ? 2 : 1);
            if (kind == "ClassDef") {
                add_all(next, node.attr("bases"), block);
                add_all(next, node.attr("keywords"), block);
                add_all(next, node.attr("decorator_list"), block);
                next.push_back({py::reinterpret_borrow<py::object>(node), block, Action::EnterClass});
                return;
            }
            py::object arguments = node.attr("args");
            add_all(next, arguments.attr("defaults"), block);
            add_all(next, arguments.attr("kw_defaults"), block);
            annotations(next, arguments, block);
            add(next, node.attr("returns"), block);
            add_all(next, node.attr("decorator_list"), block);
            next.push_back({py::reinterpret_borrow<py::object>(node), block, Action::EnterFunction});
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
            add(next, node.attr("target"), binding_block(block));
            return;
        }
        if (kind == "Global" || kind == "Nonlocal") {
            for (py::handle name : node.attr("names")) {
                const std::string n = name.cast<std::string>();
                mention(block, n);
                if (kind == "Global") word_candidate(start_of(node), end_of(node), n, block, 1, true);
            }
            return;
        }
        if (kind == "alias") {
            py::object as = node.attr("asname");
            const std::string name = node.attr("name").cast<std::string>();
            if (!as.is_none()) {
                mention(block, as.cast<std::string>());
                // "name as asname": the last word.
                const std::string bound = as.cast<std::string>();
                const std::size_t end = end_of(node);
                if (end != std::string::npos && end >= bound.size())
                    candidate(end - bound.size(), end, bound, block);
            } else if (name.find('.') == std::string::npos) {
                mention(block, name);
                candidate(start_of(node), end_of(node), name, block, false, true);
            } else {
                mention(block, name.substr(0, name.find('.')));
            }
            return;
        }
        if (kind == "ExceptHandler" && !node.attr("name").is_none()) {
            const std::string name = node.attr("name").cast<std::string>();
            mention(block, name);
            py::object type = node.attr("type");
            if (!type.is_none()) {
                // "except E as name:": the second word after the exception's expression.
                const std::size_t after = end_of(type);
                if (after != std::string::npos) {
                    const auto found = words(after, source_.size());
                    if (found.size() >= 2 && source_.compare(found[0].first, 2, "as") == 0 &&
                        source_.compare(found[1].first, found[1].second - found[1].first, name) == 0)
                        candidate(found[1].first, found[1].second, name, block);
                }
            }
        } else if ((kind == "MatchAs" || kind == "MatchStar") && !node.attr("name").is_none()) {
            // "pattern as name", "name" or "*name": the last word.
            const std::string name = node.attr("name").cast<std::string>();
            mention(block, name);
            const std::size_t end = end_of(node);
            if (end != std::string::npos && end >= name.size()) candidate(end - name.size(), end, name, block);
        } else if (kind == "MatchMapping" && !node.attr("rest").is_none()) {
            mention(block, node.attr("rest").cast<std::string>());
        } else if (kind == "TypeAlias") {
            add(next, node.attr("name"), block);
            const std::size_t alias = enter(Scope::Function, block,
                                            table_of(block, node.attr("name").attr("id").cast<std::string>(), node.attr("lineno")));
            add(next, node.attr("value"), alias);
            return;
        } else if (kind == "Call") {
            expression_string(node, block);
        }
        for (py::handle child : ast_.attr("iter_child_nodes")(node)) add(next, child, block);
    }

    // `@name` in the expression string of a `.query(...)` or `.eval(...)` call reads `name` in the
    // scope that calls it: the string's text is scanned as the source holds it (escapes, the
    // replacement fields of an f-string, which its tree leaves in place, and the strings quoted
    // inside the expression, which hold no names), never as the parts of an f-string's tree, whose
    // places before 3.12 are those of the whole string.
    void expression_string(py::handle call, std::size_t block) {
        py::object function = call.attr("func");
        if (!is(function, "Attribute")) return;
        const std::string attribute = function.attr("attr").cast<std::string>();
        if (std::none_of(std::begin(kExpressionCalls), std::end(kExpressionCalls), [&](const char* c) { return attribute == c; }))
            return;
        py::object text = py::none();
        py::list args = call.attr("args");
        if (args.size() > 0) text = args[0];
        for (py::handle keyword : call.attr("keywords"))
            if (!keyword.attr("arg").is_none() && keyword.attr("arg").cast<std::string>() == "expr") text = keyword.attr("value");
        if (text.is_none() || !(is(text, "JoinedStr") || (is(text, "Constant") && PyUnicode_Check(text.attr("value").ptr()))))
            return;
        const std::size_t start = start_of(text), end = end_of(text);
        if (start == std::string::npos || end == std::string::npos) return;
        char quoted = 0;  // the quote of a string inside the expression, while one is open
        for (std::size_t i = start; i < end;) {
            if (source_[i] == '#') {
                while (i < end && source_[i] != '\n' && source_[i] != '\r') ++i;
            } else if (string_starts(i)) {
                i = literal(i, end, block, &quoted);
            } else {
                ++i;
            }
        }
    }

    // Whether a string literal starts at `i`: its prefix letters and a quote.
    bool string_starts(std::size_t i) const {
        std::size_t j = i;
        while (j < source_.size() && j - i < 3 && std::string("rRbBfFuU").find(source_[j]) != std::string::npos) ++j;
        return j < source_.size() && is_quote(source_[j]) && (j == i || i == 0 || !is_name_byte(static_cast<unsigned char>(source_[i - 1])));
    }

    // The literal that starts at `i` (before `limit`); its text is scanned for `@name` where
    // `quoted` is given. Returns where it ends.
    std::size_t literal(std::size_t i, std::size_t limit, std::size_t block, char* quoted) {
        bool raw = false, formatted = false;
        for (; !is_quote(source_[i]); ++i) {
            raw = raw || source_[i] == 'r' || source_[i] == 'R';
            formatted = formatted || source_[i] == 'f' || source_[i] == 'F';
        }
        const char q = source_[i];
        const bool triple = source_.compare(i, 3, std::string(3, q)) == 0;
        const std::size_t width = triple ? 3 : 1;
        i += width;
        while (i < limit) {
            const char c = source_[i];
            if (c == q && (!triple || source_.compare(i, 3, std::string(3, q)) == 0)) return i + width;
            if (c == '\\' && !raw && source_.compare(i, 3, "\\N{") == 0) {
                // A character by its name: \N{...}, no field.
                while (i < limit && source_[i] != '}') ++i;
                ++i;
            } else if (c == '\\' && i + 1 < limit) {
                // An escaped quote is a quote of the expression's text (a raw string keeps the backslash too).
                if (quoted && is_quote(source_[i + 1])) text_character(source_[i + 1], i + 1, limit, block, quoted);
                i += 2;
            } else if (formatted && (c == '{' || c == '}') && i + 1 < limit && source_[i + 1] == c) {
                i += 2;
            } else if (formatted && c == '{') {
                i = field(i + 1, limit, block);
            } else {
                if (quoted) text_character(c, i, limit, block, quoted);
                ++i;
            }
        }
        return limit;
    }

    // A replacement field from after its "{": its expression (code, whose names the tree gives)
    // and its format specification, which may hold fields of its own. Returns where it ends.
    std::size_t field(std::size_t i, std::size_t limit, std::size_t block) {
        int depth = 0;
        while (i < limit) {
            const char c = source_[i];
            if (string_starts(i)) {
                i = literal(i, limit, block, nullptr);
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
                // The format specification: text, and fields.
                for (++i; i < limit && source_[i] != '}';) i = source_[i] == '{' ? field(i + 1, limit, block) : i + 1;
                return i < limit ? i + 1 : limit;
            }
            ++i;
        }
        return limit;
    }

    // A character of the expression's text at `i`: a quote opens or closes a string of the
    // expression; outside one, `@` and a name are a variable of the calling scope.
    void text_character(char c, std::size_t i, std::size_t limit, std::size_t block, char* quoted) {
        if (*quoted) {
            if (c == *quoted) *quoted = 0;
            return;
        }
        if (c == '\'' || c == '"' || c == '`') {
            *quoted = c;
            return;
        }
        if (c != '@') return;
        std::size_t start = i + 1;
        while (start < limit && (source_[start] == ' ' || source_[start] == '\t')) ++start;
        std::size_t end = start;
        while (end < limit && is_name_byte(static_cast<unsigned char>(source_[end]))) ++end;
        if (end > start) candidate(start, end, source_.substr(start, end - start), block);
    }

    // Whether `name`, named in `block`, is a variable of the notebook. A comprehension's variable
    // is its own; a function's name is its own where its symbol table says it is local, a parameter
    // or a variable of a function around it (a function's table is read only for the names its own
    // code uses: 3.12 folds the variables of its comprehensions into it); a class body's names are
    // the class's, and no function or comprehension inside it sees them.
    bool resolves_to_the_notebook(const std::string& name, std::size_t block) const {
        const std::size_t from = block;
        for (std::size_t b = block;; b = blocks_[b].parent) {
            const Block& at = blocks_[b];
            switch (at.kind) {
                case Scope::Module: return true;
                case Scope::Comprehension:
                    if (at.targets.count(name)) return false;
                    continue;
                case Scope::Class:
                    if (b != from) continue;
                    [[fallthrough]];
                case Scope::Function: {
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
                    return truthy(symbol.attr("is_global")());
                }
            }
        }
    }

    const std::string& source_;
    const std::set<std::string>& names_;
    std::vector<std::size_t> starts_;
    py::module_ ast_;
    std::vector<Block> blocks_;
    std::vector<Candidate> candidates_;
};

}  // namespace

std::optional<std::vector<NotebookReference>> notebook_references(const std::string& source,
                                                                  const std::set<std::string>& names) {
    // Most code names none of them as a word of its own (step code holds the placeholders, whose
    // words hold a frame's name): it is not parsed.
    const auto stands_alone = [&](const std::string& name) {
        for (std::size_t at = source.find(name); !name.empty() && at != std::string::npos; at = source.find(name, at + 1)) {
            const std::size_t end = at + name.size();
            if ((at == 0 || !is_name_byte(static_cast<unsigned char>(source[at - 1]))) &&
                (end == source.size() || !is_name_byte(static_cast<unsigned char>(source[end]))))
                return true;
        }
        return false;
    };
    if (std::none_of(names.begin(), names.end(), stands_alone)) return std::vector<NotebookReference>{};
    py::object tree, table;
    try {
        // What compiling warns of (an invalid escape), the user has been told when the code ran.
        py::object warnings = py::module_::import("warnings");
        fl::within(warnings.attr("catch_warnings")(), [&] {
            warnings.attr("simplefilter")("ignore");
            py::str text(source);
            tree = fl::parse_python(text);
            table = py::module_::import("symtable").attr("symtable")(text, "<code>", "exec");
            return py::none();
        });
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        return std::nullopt;
    }
    return Reader(source, names).run(tree, table);
}

std::string rename_notebook_names(const std::string& source, const std::vector<std::pair<std::string, std::string>>& renames) {
    std::map<std::string, std::string> to(renames.begin(), renames.end());
    std::set<std::string> names;
    for (const auto& [name, _] : to) names.insert(name);
    const auto found = notebook_references(source, names);
    if (!found || found->empty()) return source;
    std::string out;
    std::size_t at = 0;
    for (const NotebookReference& place : *found) {
        if (place.start < at) continue;
        out.append(source, at, place.start - at);
        if (place.binding_alias) out.append(source, place.start, place.end - place.start).append(" as ");
        out.append(to[place.name]);
        at = place.end;
    }
    return out.append(source, at, std::string::npos);
}

}  // namespace fl::code
