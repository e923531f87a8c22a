// The reader of the resource script: comments, the tokens of a line, the
// DIALOG statement with its options and controls, numbered ICONs; every
// other statement and its block is skipped.
#include "archive/platform/headless/ui_resources.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace headless_ui {

namespace {

// The kinds of token that Tokenize produces. Commas, '|', brackets, braces and '+' share TOK_PUNCT
// and are told apart by their text.
enum TokenType { TOK_STRING, TOK_NUMBER, TOK_IDENT, TOK_PUNCT };
// For a string, text is the content without its quotes and with the escapes resolved. For a
// number, text is the spelling in the script, such as "0x10L", or the #define'd name it replaced,
// and value holds the number. In the other kinds value is 0 and has no meaning.
struct Token {
    TokenType type;
    std::string text;
    long value;
};

struct StyleName {
    const char* name;
    DWORD value;
};
const StyleName STYLE_NAMES[] = {
    {"WS_OVERLAPPED", 0},
    {"WS_POPUP", 0x80000000},
    {"WS_CHILD", 0x40000000},
    {"WS_MINIMIZE", 0x20000000},
    {"WS_VISIBLE", 0x10000000},
    {"WS_DISABLED", 0x08000000},
    {"WS_CLIPSIBLINGS", 0x04000000},
    {"WS_CLIPCHILDREN", 0x02000000},
    {"WS_MAXIMIZE", 0x01000000},
    {"WS_CAPTION", 0x00C00000},
    {"WS_BORDER", 0x00800000},
    {"WS_DLGFRAME", 0x00400000},
    {"WS_VSCROLL", 0x00200000},
    {"WS_HSCROLL", 0x00100000},
    {"WS_SYSMENU", 0x00080000},
    {"WS_THICKFRAME", 0x00040000},
    {"WS_GROUP", 0x00020000},
    {"WS_TABSTOP", 0x00010000},
    {"WS_MINIMIZEBOX", 0x00020000},
    {"WS_MAXIMIZEBOX", 0x00010000},
    {"BS_PUSHBUTTON", 0},
    {"BS_DEFPUSHBUTTON", 1},
    {"BS_CHECKBOX", 2},
    {"BS_AUTOCHECKBOX", 3},
    {"BS_RADIOBUTTON", 4},
    {"BS_3STATE", 5},
    {"BS_AUTO3STATE", 6},
    {"BS_GROUPBOX", 7},
    {"BS_AUTORADIOBUTTON", 9},
    {"ES_LEFT", 0},
    {"ES_CENTER", 1},
    {"ES_RIGHT", 2},
    {"ES_MULTILINE", 4},
    {"ES_UPPERCASE", 8},
    {"ES_LOWERCASE", 0x10},
    {"ES_PASSWORD", 0x20},
    {"ES_AUTOVSCROLL", 0x40},
    {"ES_AUTOHSCROLL", 0x80},
    {"ES_NOHIDESEL", 0x100},
    {"ES_READONLY", 0x800},
    {"ES_WANTRETURN", 0x1000},
    {"SS_LEFT", 0},
    {"SS_CENTER", 1},
    {"SS_RIGHT", 2},
    {"SS_ICON", 3},
    {"SS_BLACKRECT", 4},
    {"SS_GRAYRECT", 5},
    {"SS_WHITERECT", 6},
    {"SS_BLACKFRAME", 7},
    {"SS_GRAYFRAME", 8},
    {"SS_WHITEFRAME", 9},
    {"SS_SIMPLE", 0xB},
    {"SS_LEFTNOWORDWRAP", 0xC},
    {"SS_NOPREFIX", 0x80},
    {"DS_ABSALIGN", 1},
    {"DS_SYSMODAL", 2},
    {"DS_LOCALEDIT", 0x20},
    {"DS_SETFONT", 0x40},
    {"DS_MODALFRAME", 0x80},
    {"DS_NOIDLEMSG", 0x100},
};

std::string Upper(std::string s) {
    // toupper is undefined for negative values other than EOF, so a byte above 0x7F must become
    // unsigned char first.
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// Removes /* */ and // comments outside strings; keeps the line breaks.
std::string StripComments(const char* text) {
    std::string out;
    bool inString = false;
    for (const char* p = text; *p;) {
        if (inString) {
            // A doubled quote is a quote inside the string. Both characters are kept, because
            // Tokenize interprets them later, and the string stays open.
            if (*p == '"' && p[1] == '"') {
                out += "\"\"";
                p += 2;
                continue;
            }
            // The escaped character is copied along with its backslash, so that \" does not look
            // like the end of the string.
            if (*p == '\\' && p[1]) {
                out += p[0];
                out += p[1];
                p += 2;
                continue;
            }
            // A line break closes the string as well. Without that, one missing quote would turn
            // the comments of the following lines into string text.
            if (*p == '"' || *p == '\n') inString = false;
            out += *p++;
            continue;
        }
        if (p[0] == '/' && p[1] == '*') {
            p += 2;
            while (*p && !(p[0] == '*' && p[1] == '/')) {
                // The line breaks of a block comment are kept so that ReadText, which counts them,
                // still reports the right line numbers.
                if (*p == '\n') out += '\n';
                p++;
            }
            // An unclosed comment runs to the end of the text; stepping over the closing mark
            // there would move p past the terminating zero.
            if (*p) p += 2;
            continue;
        }
        if (p[0] == '/' && p[1] == '/') {
            while (*p && *p != '\n') p++;
            // The line break itself is not consumed; the next round copies it to the output.
            continue;
        }
        if (*p == '"') inString = true;
        out += *p++;
    }
    return out;
}

// Splits one line, already without comments, into tokens. On false the tokens read before the
// fault are still in the vector, so the caller has to discard them.
bool Tokenize(const std::string& line, std::vector<Token>* tokens, std::string* error) {
    tokens->clear();
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            i++;
        } else if (c == '"') {
            std::string s;
            i++;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i];
                if (d == '"') {
                    // Two quotes in a row stand for one: "say ""hi""" gives say "hi". A quote that
                    // is not doubled ends the string.
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        s += '"';
                        i += 2;
                        continue;
                    }
                    i++;
                    closed = true;
                    break;
                }
                if (d == '\\' && i + 1 < line.size()) {
                    char e = line[i + 1];
                    s += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
                    i += 2;
                    continue;
                }
                s += d;
                i++;
            }
            if (!closed) {
                *error = "unterminated string";
                return false;
            }
            tokens->push_back(Token{TOK_STRING, s, 0});
        } else if (isdigit(static_cast<unsigned char>(c)) ||
                   (c == '-' && i + 1 < line.size() && isdigit(static_cast<unsigned char>(line[i + 1])))) {
            size_t start = i;
            // A minus counts as a sign only when a digit follows directly. Otherwise the branch is
            // not entered and the line is refused as having an unexpected character.
            bool negative = c == '-';
            if (negative) i++;
            long value = 0;
            if (line[i] == '0' && i + 1 < line.size() && (line[i + 1] == 'x' || line[i + 1] == 'X')) {
                i += 2;
                while (i < line.size() && isxdigit(static_cast<unsigned char>(line[i]))) {
                    char d = static_cast<char>(tolower(static_cast<unsigned char>(line[i])));
                    // Masking at each digit keeps the low 32 bits, so a long row of digits wraps
                    // instead of growing: 0x180000000 ends as 0x80000000. The digit was
                    // lower-cased above, so 'a' - 'a' + 10 gives 10.
                    value = (value * 16 + (d <= '9' ? d - '0' : d - 'a' + 10)) & 0xFFFFFFFFL;
                    i++;
                }
            } else {
                while (i < line.size() && isdigit(static_cast<unsigned char>(line[i]))) {
                    value = (value * 10 + (line[i] - '0')) & 0xFFFFFFFFL;
                    i++;
                }
            }
            while (i < line.size() && (line[i] == 'L' || line[i] == 'l' || line[i] == 'U' || line[i] == 'u')) i++;
            // The sign is applied after the masking. The text still includes the sign and a suffix
            // such as L, while the value does not depend on the suffix.
            tokens->push_back(Token{TOK_NUMBER, line.substr(start, i - start), negative ? -value : value});
        } else if (isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#') {
            size_t start = i;
            while (i < line.size() &&
                   (isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_' || line[i] == '#'))
                i++;
            tokens->push_back(Token{TOK_IDENT, line.substr(start, i - start), 0});
        } else if (strchr(",|(){}+", c)) {
            tokens->push_back(Token{TOK_PUNCT, std::string(1, c), 0});
            i++;
        } else {
            *error = std::string("unexpected character '") + c + "'";
            return false;
        }
    }
    return true;
}

// The token is upper-cased and word is not, so callers must pass word in capitals. Quoted text
// does not match, because only identifiers are considered.
bool IsWord(const Token& t, const char* word) { return t.type == TOK_IDENT && Upper(t.text) == word; }
// A block opens only when BEGIN or { is alone on its line; the same goes for END and } in IsEnd.
bool IsBegin(const std::vector<Token>& t) { return t.size() == 1 && (IsWord(t[0], "BEGIN") || t[0].text == "{"); }
bool IsEnd(const std::vector<Token>& t) { return t.size() == 1 && (IsWord(t[0], "END") || t[0].text == "}"); }

// Splits the tokens after the first one at commas.
std::vector<std::vector<Token>> Arguments(const std::vector<Token>& tokens, size_t from) {
    // Starting with one empty argument lets tokens be appended before a comma is seen. An omitted
    // argument stays as an empty list, so `1,,3` gives three entries and the later positions do
    // not shift. A style such as `A | B` remains one argument of three tokens.
    std::vector<std::vector<Token>> args(1);
    for (size_t i = from; i < tokens.size(); i++) {
        if (tokens[i].type == TOK_PUNCT && tokens[i].text == ",")
            args.emplace_back();
        else
            args.back().push_back(tokens[i]);
    }
    // A statement with nothing after its word has no arguments, rather than one empty argument.
    if (args.size() == 1 && args[0].empty()) args.clear();
    return args;
}

// Accepts exactly one number token; on false *out is left as it was. #define'd names were already
// replaced by numbers in ReadText, so they pass here too.
bool Number(const std::vector<Token>& arg, int* out) {
    if (arg.size() != 1 || arg[0].type != TOK_NUMBER) return false;
    *out = static_cast<int>(arg[0].value);
    return true;
}

// A style: terms joined by '|', each a number or a known name, NOT clearing.
bool Style(const std::vector<Token>& arg, DWORD start, DWORD* out, std::string* error) {
    // The terms are applied from left to right on top of start. With start 0x50000000 (child and
    // visible), `NOT WS_VISIBLE | WS_GROUP` first gives 0x40000000 and then 0x40020000. *out is
    // written only on success.
    DWORD value = start;
    bool negate = false;
    bool expectTerm = true;
    for (const Token& t : arg) {
        if (t.type == TOK_PUNCT && (t.text == "(" || t.text == ")")) continue;
        if (t.type == TOK_PUNCT && t.text == "|") {
            expectTerm = true;
            continue;
        }
        if (IsWord(t, "NOT")) {
            negate = true;
            continue;
        }
        // Two terms in a row without '|' between them are refused. expectTerm is true at the start
        // and after each '|', and false after a term.
        if (!expectTerm) {
            *error = "style terms must be joined by '|'";
            return false;
        }
        DWORD term;
        if (t.type == TOK_NUMBER) {
            term = static_cast<DWORD>(t.value);
        } else if (t.type == TOK_IDENT) {
            bool found = false;
            for (const StyleName& n : STYLE_NAMES) {
                if (Upper(t.text) == n.name) {
                    term = n.value;
                    found = true;
                    break;
                }
            }
            if (!found) {
                *error = "unknown style " + t.text;
                return false;
            }
        } else {
            *error = "bad style";
            return false;
        }
        value = negate ? (value & ~term) : (value | term);
        // NOT reaches only the term that follows it; the next one adds bits again.
        negate = false;
        expectTerm = false;
    }
    // Reached with a term still due: either the argument held no term at all, or it broke off, as
    // in `WS_BORDER |` or a final NOT. The message tells the two cases apart by whether anything
    // but punctuation was present.
    if (expectTerm || negate) {
        bool none = std::none_of(arg.begin(), arg.end(), [](const Token& t) { return t.type != TOK_PUNCT; });
        *error = none ? "a style is empty" : "a style ends with '|' or NOT";
        return false;
    }
    *out = value;
    return true;
}

bool TextArgument(const std::vector<Token>& arg, std::string* text) {
    if (arg.size() != 1) return false;
    if (arg[0].type == TOK_STRING) {
        *text = arg[0].text;
        return true;
    }
    // The number is kept as text in the form "#101", so that the text field can hold either a
    // caption or a resource number.
    if (arg[0].type == TOK_NUMBER) {  // an icon resource by number
        *text = "#" + std::to_string(arg[0].value);
        return true;
    }
    return false;
}

bool Geometry(const std::vector<std::vector<Token>>& args, size_t at, ControlTemplate* c) {
    // The size is tested first, since the && chain then indexes args up to at + 3. On false, some
    // of the fields may already have been set.
    return args.size() >= at + 4 && Number(args[at], &c->x) && Number(args[at + 1], &c->y) &&
           Number(args[at + 2], &c->width) && Number(args[at + 3], &c->height);
}

// One control statement of a dialog. Returns false with *error set when the
// statement is not understood.
bool ControlLine(const std::vector<Token>& t, ControlTemplate* c, std::string* error) {
    // t[0] exists because ReadText stores only lines with a token or an error, and ReadDialog
    // deals with the error lines before it calls this.
    std::string word = Upper(t[0].text);
    auto args = Arguments(t, 1);
    // The bits a control has unless its style argument removes them with NOT; they serve as the
    // start value for Style.
    const DWORD child = WS_CHILD | WS_VISIBLE;
    if (word == "CONTROL") {
        // The style is argument 3 and the geometry takes 4 to 7. Arguments after the eighth are
        // ignored. The class may be quoted or a bare word, and is upper-cased so that its spelling
        // does not matter later.
        if (args.size() < 8 || !TextArgument(args[0], &c->text) || !Number(args[1], &c->id) || args[2].size() != 1 ||
            (args[2][0].type != TOK_STRING && args[2][0].type != TOK_IDENT) || !Geometry(args, 4, c)) {
            *error = "CONTROL needs text, id, class, style, x, y, width, height";
            return false;
        }
        c->className = Upper(args[2][0].text);
        return Style(args[3], child, &c->style, error);
    }
    if (word == "ICON") {
        if (args.size() < 4 || !TextArgument(args[0], &c->text) || !Number(args[1], &c->id)) {
            *error = "ICON needs an icon, id, x, y";
            return false;
        }
        c->className = "STATIC";
        c->width = c->height = 0;
        // Width and height are read only when both are there; with four or five arguments they
        // stay 0. A style can therefore come only as the seventh argument.
        if (!Number(args[2], &c->x) || !Number(args[3], &c->y) ||
            (args.size() >= 6 && (!Number(args[4], &c->width) || !Number(args[5], &c->height)))) {
            *error = "ICON has a bad position";
            return false;
        }
        c->style = SS_ICON | child;
        if (args.size() >= 7) return Style(args[6], c->style, &c->style, error);
        return true;
    }
    // The statements that differ only in class, default style and whether a text comes first. A
    // new one of this shape needs just a row in the table below.
    struct Simple {
        const char* word;
        const char* className;
        DWORD style;
        bool hasText;
    };
    static const Simple simple[] = {
        {"LTEXT", "STATIC", SS_LEFT | WS_GROUP | child, true},
        {"RTEXT", "STATIC", 2 | WS_GROUP | child, true},
        {"CTEXT", "STATIC", 1 | WS_GROUP | child, true},
        {"PUSHBUTTON", "BUTTON", BS_PUSHBUTTON | WS_TABSTOP | child, true},
        {"DEFPUSHBUTTON", "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP | child, true},
        {"GROUPBOX", "BUTTON", 7 | child, true},
        {"EDITTEXT", "EDIT", ES_LEFT | WS_BORDER | WS_TABSTOP | child, false},
    };
    for (const Simple& s : simple) {
        if (word != s.word) continue;
        // Index of the id, which moves by one when a text precedes it. For LTEXT the id is
        // argument 1, the geometry 2 to 5 and the style 6; for EDITTEXT they are 0, 1 to 4 and 5.
        size_t at = 0;
        c->className = s.className;
        if (s.hasText) {
            if (args.empty() || !TextArgument(args[0], &c->text)) {
                *error = word + " needs a text";
                return false;
            }
            at = 1;
        }
        if (args.size() < at + 5 || !Number(args[at], &c->id) || !Geometry(args, at + 1, c)) {
            *error = word + " needs an id, x, y, width, height";
            return false;
        }
        c->style = s.style;
        // The optional style builds on the defaults of the statement, so `NOT WS_BORDER` on an
        // EDITTEXT removes the border and leaves the tab stop.
        if (args.size() > at + 5) return Style(args[at + 5], s.style, &c->style, error);
        return true;
    }
    *error = "unknown control statement " + t[0].text;
    return false;
}

// A line of the script after the preprocessing: its tokens with the
// #define'd names replaced by their numbers, or why it cannot be read.
struct ScriptLine {
    std::string where;  // "line 12", or "resource_ids.h line 3" in an included text
    std::vector<Token> tokens;
    std::string error;
};

// An include that includes itself would never end; real scripts nest two
// or three deep.
constexpr int MAX_INCLUDE_DEPTH = 8;

// One instance is shared by the script and the texts it includes, at every depth. A name defined
// in an included text is thus known to the lines after the #include, and the lines end up in
// reading order.
struct Preprocessor {
    const std::vector<IncludedText>* includes;
    std::map<std::string, long> names;
    std::vector<ScriptLine> lines;
    // Once set, it ends the loop of each ReadText call on the stack, and ReadResources then reads
    // no templates.
    std::string error;  // the script as a whole cannot be read
};

// Declared ahead because Directive and ReadText call each other for nested includes.
void ReadText(Preprocessor* p, const char* text, const std::string& file, int depth);

// `#include "name"` reads the included text in place (`<name>` is the
// system's header, whose names the reader knows); `#define NAME number`
// and `#undef NAME` keep the names that stand for numbers. Every other
// directive, conditional ones too, is skipped.
void Directive(Preprocessor* p, const std::string& line, const std::string& where, int depth) {
    size_t at = line.find_first_not_of(" \t", 1);
    if (at == std::string::npos) return;
    size_t wordEnd = line.find_first_of(" \t\"<", at);
    std::string word = line.substr(at, wordEnd == std::string::npos ? std::string::npos : wordEnd - at);
    std::string rest = wordEnd == std::string::npos ? "" : line.substr(wordEnd);
    if (word == "include") {
        size_t open = rest.find_first_not_of(" \t\r");
        if (open == std::string::npos || rest[open] == '<') return;
        size_t close = rest[open] == '"' ? rest.find('"', open + 1) : std::string::npos;
        if (close == std::string::npos) {
            p->error = where + ": #include needs a \"name\"";
            return;
        }
        std::string name = rest.substr(open + 1, close - open - 1);
        for (const IncludedText& included : *p->includes) {
            if (name != included.name) continue;
            if (depth >= MAX_INCLUDE_DEPTH) {
                p->error = where + ": includes nested more than " + std::to_string(MAX_INCLUDE_DEPTH) + " deep";
                return;
            }
            ReadText(p, included.text, name, depth + 1);
            return;
        }
        p->error = where + ": cannot include \"" + name + "\"";
        return;
    }
    if (word != "define" && word != "undef") return;
    std::vector<Token> t;
    std::string e;
    if (!Tokenize(rest, &t, &e) || t.empty() || t[0].type != TOK_IDENT) return;
    p->names.erase(t[0].text);
    if (word == "undef") return;
    if (t.size() == 2 && t[1].type == TOK_NUMBER) p->names[t[0].text] = t[1].value;
    if (t.size() == 2 && t[1].type == TOK_IDENT && p->names.count(t[1].text)) p->names[t[0].text] = p->names[t[1].text];
    // Anything else (a text, an expression) is not a name the templates use.
}

void ReadText(Preprocessor* p, const char* text, const std::string& file, int depth) {
    // A null text is read as an empty one.
    std::string stripped = StripComments(text ? text : "");
    int number = 0;
    // With `<=` the last line is read even without a line break at its end. start then becomes
    // size + 1 and ends the loop; a text that ends in a line break only yields one more blank
    // line, which is skipped.
    for (size_t start = 0; start <= stripped.size() && p->error.empty();) {
        size_t end = stripped.find('\n', start);
        if (end == std::string::npos) end = stripped.size();
        std::string line = stripped.substr(start, end - start);
        start = end + 1;
        number++;
        std::string where = (file.empty() ? "" : file + " ") + "line " + std::to_string(number);
        size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos) continue;
        if (line[first] == '#') {
            Directive(p, line.substr(first), where, depth);
            continue;
        }
        ScriptLine l{where, {}, ""};
        // The tokens before the fault are dropped, so a stored line has either tokens or an error,
        // not both. The block readers depend on this: an error line is neither a BEGIN nor an END
        // to them.
        if (!Tokenize(line, &l.tokens, &l.error)) l.tokens.clear();
        for (Token& t : l.tokens) {
            auto named = t.type == TOK_IDENT ? p->names.find(t.text) : p->names.end();
            // The replacement uses the names known at this point, so a #define further down has no
            // effect on this line. The match is case-sensitive, unlike that of the statement
            // words.
            if (named != p->names.end()) t = Token{TOK_NUMBER, t.text, named->second};
        }
        // Lines with neither tokens nor an error are not stored, which is what allows the readers
        // to look at tokens[0] once they have ruled out an error.
        if (!l.tokens.empty() || !l.error.empty()) p->lines.push_back(l);
    }
}

// Positions and sizes are 16-bit numbers in a compiled template; the
// reader refuses what windres would have to cut, so that no later
// arithmetic on them can overflow.
bool Fits16(int value) { return value >= -32768 && value <= 32767; }
bool GeometryFits(int x, int y, int width, int height) {
    return Fits16(x) && Fits16(y) && Fits16(width) && Fits16(height);
}
const char* const GEOMETRY_RANGE = "x, y, width and height must lie in -32768 .. 32767";

// The preprocessed lines as the template reader walks them.
struct LineWalk {
    // A reference, not a copy: the Preprocessor must outlive the walk and its lines must not
    // change, since NextLine hands out pointers into them.
    const std::vector<ScriptLine>& lines;
    // Index of the line NextLine will return next; lowering it by one gives the last line back.
    size_t at;
};

// The next line with tokens or an error, or nullptr at the end.
const ScriptLine* NextLine(LineWalk* w) { return w->at < w->lines.size() ? &w->lines[w->at++] : nullptr; }

void SkipBlock(LineWalk* w) {
    int depth = 1;
    while (depth > 0) {
        const ScriptLine* l = NextLine(w);
        if (!l) return;
        if (IsBegin(l->tokens))
            depth++;
        else if (IsEnd(l->tokens))
            depth--;
    }
}

// Keeps the first fault of a template, with its line.
void Fail(DialogTemplate* d, const ScriptLine& l, const std::string& why) {
    if (d->error.empty()) d->error = l.where + ": " + why;
}

// The options of a template up to BEGIN; false when there is no BEGIN.
bool ReadOptions(LineWalk* w, DialogTemplate* d) {
    const ScriptLine* l;
    while ((l = NextLine(w))) {
        const std::vector<Token>& t = l->tokens;
        // This has to come before t[0] is used, because a line with an error has no tokens. After
        // a fault the reading goes on, so that the walk still finds BEGIN and stays in step with
        // the blocks.
        if (!l->error.empty()) {
            Fail(d, *l, l->error);
            continue;
        }
        if (IsBegin(t)) return true;
        std::string word = Upper(t[0].text);
        if (word == "STYLE") {
            auto styles = Arguments(t, 1);
            std::string e;
            if (styles.size() != 1)
                Fail(d, *l, "STYLE needs a style");
            else if (!Style(styles[0], 0, &d->style, &e))
                Fail(d, *l, e);
        } else if (word == "CAPTION") {
            if (t.size() == 2 && t[1].type == TOK_STRING)
                d->caption = t[1].text;
            else
                Fail(d, *l, "CAPTION needs a string");
        } else if (word == "FONT") {
            auto f = Arguments(t, 1);
            // Further FONT arguments, such as a weight, are accepted and ignored.
            if (f.size() >= 2 && Number(f[0], &d->fontSize) && f[1].size() == 1 && f[1][0].type == TOK_STRING) {
                d->fontFace = f[1][0].text;
                d->style |= DS_SETFONT;
            } else {
                Fail(d, *l, "FONT needs a size and a face");
            }
        } else if (t.size() >= 2 && (IsWord(t[1], "DIALOG") || IsWord(t[1], "DIALOGEX"))) {
            // Gives the header back, so that ReadTemplates meets it as its next line and reads
            // that template as usual.
            w->at--;  // the next template starts before this one had controls
            return false;
        }
        // EXSTYLE, MENU, CLASS, LANGUAGE, ...: not used here.
    }
    return false;
}

// Expects the walk to stand just after the header line, which the caller has checked to have at
// least two tokens. A template is returned in every case; a fault shows only in its error field.
DialogTemplate ReadDialog(LineWalk* w, const ScriptLine& header) {
    const std::vector<Token>& h = header.tokens;
    DialogTemplate d;
    // A name that was #define'd has become a number by now and gives the id. A name left as a word
    // gives the textual name, and id stays 0.
    if (h[0].type == TOK_NUMBER)
        d.id = static_cast<int>(h[0].value);
    else
        d.name = Upper(h[0].text);
    // Starts at token 2, after the name and the word DIALOG or DIALOGEX.
    auto args = Arguments(h, 2);
    if (args.size() < 4 || !Number(args[0], &d.x) || !Number(args[1], &d.y) || !Number(args[2], &d.width) ||
        !Number(args[3], &d.height))
        Fail(&d, header, "DIALOG needs x, y, width, height");
    else if (!GeometryFits(d.x, d.y, d.width, d.height))
        Fail(&d, header, GEOMETRY_RANGE);
    if (!ReadOptions(w, &d)) {
        Fail(&d, header, "no BEGIN");
        return d;
    }
    const ScriptLine* l;
    while ((l = NextLine(w))) {
        if (!l->error.empty()) {
            // A faulty line does not end the template: the lines up to END must still be consumed,
            // or ReadTemplates would take them for statements of the script.
            Fail(&d, *l, l->error);
            continue;
        }
        if (IsEnd(l->tokens)) return d;
        if (IsBegin(l->tokens)) {
            Fail(&d, *l, "a block inside the dialog");
            // Without this, the END of the inner block would be taken for the end of the dialog.
            SkipBlock(w);
            continue;
        }
        // Value-initialised, so that fields a statement does not set, such as the text of an
        // EDITTEXT, are empty or 0.
        ControlTemplate c{};
        std::string e;
        if (!ControlLine(l->tokens, &c, &e))
            Fail(&d, *l, e);
        else if (!GeometryFits(c.x, c.y, c.width, c.height))
            Fail(&d, *l, GEOMETRY_RANGE);
        else
            d.controls.push_back(c);
    }
    Fail(&d, header, "no END");
    return d;
}

// Handles the top level of the script. Lines with an error have no tokens here and fall through
// the tests, so a fault outside a dialog does not spoil the templates.
void ReadTemplates(LineWalk* w, Resources* res) {
    const ScriptLine* l;
    while ((l = NextLine(w))) {
        const std::vector<Token>& t = l->tokens;
        if (IsBegin(t)) {
            SkipBlock(w);  // the block of a statement we do not know
            continue;
        }
        // Only the number is recorded; the file name after ICON is not looked at. ICON controls do
        // not get here, because ReadDialog consumes the lines of its block.
        if (t.size() >= 2 && IsWord(t[1], "ICON") && t[0].type == TOK_NUMBER) {
            res->icons.push_back(static_cast<int>(t[0].value));
            continue;
        }
        if (t.size() < 2 || !(IsWord(t[1], "DIALOG") || IsWord(t[1], "DIALOGEX"))) continue;
        // ReadDialog advances the same walk, so the loop continues after the template's END.
        // Templates with an error are added too.
        res->dialogs.push_back(ReadDialog(w, *l));
    }
}

}  // namespace

Resources ReadResources(const char* script, const std::vector<IncludedText>& includes) {
    Preprocessor p{&includes, {}, {}, {}};
    ReadText(&p, script, "", 0);
    Resources res;
    res.error = p.error;
    LineWalk walk{p.lines, 0};
    // After a preprocessing error the result carries only that error, even though some lines may
    // have been read before it.
    if (res.error.empty()) ReadTemplates(&walk, &res);
    return res;
}

// Returns the first match in script order, or nullptr. The pointer refers into resources, so it is
// valid only as long as that object lives and its dialogs are not changed.
const DialogTemplate* FindDialogTemplate(const Resources& resources, int id, const std::string& name) {
    std::string wanted = Upper(name);
    for (const DialogTemplate& d : resources.dialogs)
        if ((id && d.id == id) || (!wanted.empty() && d.name == wanted)) return &d;
    return nullptr;
}

}  // namespace headless_ui
