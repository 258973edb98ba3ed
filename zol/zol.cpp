// The ZOL interpreter (see zol.h): reading, splitting, evaluating, the
// variable store, the built-ins and the run over the song.
//
// Each top-level expression is split once into a tree of lists and atoms
// when it is read; a list whose text does not split keeps its error and
// raises it only when it is evaluated, as splitting at evaluation time
// would.  Atoms are looked up as variables at every evaluation (a cached
// lookup, valid while no variable is defined or removed), so a name always
// means what the store holds at that moment.
#include "zol/zol.h"

#include <cctype>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "core/meter.h"
#include "core/report.h"
#include "core/song.h"
#include "core/stream.h"
#include "core/timebase.h"
#include "realtime/markers.h"

namespace {

// Counts the characters kept by ReadExpression, after comments and leading blanks are dropped:
// 2047 pass, and the 2048th makes the expression too long.
constexpr size_t kMaxExpression = 2047;
constexpr int kChains = 64;
constexpr int kErrorTextWidth = 46;
// Evaluations between two looks at the escape poll.
constexpr int kPollEvery = 256;

// May be null, and so may each of its hooks; every use tests both before calling. A new hook needs
// the same test.
const ZolHost* gHost = nullptr;
int gMaxToks = 64;
// Copied into Interp when a run starts, so a change reaches the next run only. gMaxToks is read
// for each top-level expression instead.
int gMaxEvalStack = 16;
size_t gStackAllowance = 256 * 1024;
// Only NextRandom writes this, and no run resets it, so the sequence goes on from one run to the
// next and begins the same way each time the program starts.
uint32_t gRandom = 1;

// Thrown by ZolError and caught only in ZolRunProgram. It unwinds straight through the handlers,
// so a handler must not leave anything behind that needs undoing by hand. The (exit) procedure and
// Esc end a run by the same way.
struct Abort {
    int code;
    std::string text;
};

[[noreturn]] void ZolError(int code, const std::string& text = "") { throw Abort{code, text}; }

// ---- values ----

bool Numeric(const ZolValue& v) { return v.type <= kZolDword; }

int16_t AsSigned(const ZolValue& v) { return int16_t(uint16_t(v.n)); }

// The numeric conversions: int and word keep 16 bits, int -> dword
// sign-extends, word -> dword zero-extends, dword -> 16 bits keeps the low
// word.  Strings convert to strings only.
// The bits of a numeric value as another numeric type.
uint32_t NumAs(uint8_t from, uint32_t n, uint8_t type) {
    // An int -1 is held as 0xFFFF and becomes 0xFFFFFFFF here, while a word 0xFFFF becomes 65535.
    if (type == kZolDword) return from == kZolInt ? uint32_t(int32_t(int16_t(uint16_t(n)))) : n;
    return n & 0xFFFF;
}
uint32_t NumAs(const ZolValue& v, uint8_t type) { return NumAs(v.type, v.n, type); }

// The equal-type test comes first, so a string passes as a string and a nothing value as nothing;
// any other conversion that involves one of them is a type error.
ZolValue Convert(const ZolValue& v, uint8_t type) {
    if (v.type == type) return v;
    if (!Numeric(v) || type > kZolDword) ZolError(kZolTypes);
    ZolValue r;
    r.type = type;
    if (type == kZolDword)
        r.n = v.type == kZolInt ? uint32_t(int32_t(AsSigned(v))) : v.n;
    else
        r.n = v.n & 0xFFFF;
    return r;
}

// ---- variables ----

struct Var {
    ZolValue v;
    Var* next = nullptr;
    bool constant = false;
    bool dead = false;
    std::string name;
};

// Adds the length and the first two bytes: "Now" gives 3 + 78 + 111 = 192, which is chain 0. The
// unsigned casts keep bytes above 127 from making the index negative.
int Hash(const std::string& name) {
    int h = int(name.size());
    if (!name.empty()) h += (unsigned char)name[0];
    if (name.size() > 1) h += (unsigned char)name[1];
    return h % kChains;
}

struct Scope {
    Var* heads[kChains] = {};
    std::vector<std::unique_ptr<Var>> owned;  // removed variables stay until the run ends
    uint32_t generation = 0;                  // changes with every define and removal

    Var* Find(const std::string& name) const {
        for (Var* v = heads[Hash(name)]; v; v = v->next)
            if (v->name == name) return v;
        return nullptr;
    }
    // Refuses a name that already exists, so a name stands at most once in the chains. The
    // returned pointer stays good for the whole run, because owned holds each Var in its own
    // allocation, however much the vector grows.
    Var* ZolDefine(const std::string& name, const ZolValue& value, bool constant) {
        if (Find(name)) ZolError(kZolRedefined, name);
        auto var = std::make_unique<Var>();
        var->v = value;
        var->constant = constant;
        var->name = name;
        int h = Hash(name);
        var->next = heads[h];
        heads[h] = var.get();
        owned.push_back(std::move(var));
        ++generation;
        return heads[h];
    }
    bool ZolUndefine(const std::string& name) {
        // The loop walks the links and not the variables, so the first entry of a chain is taken
        // out like any other. The object stays in owned, so a pointer a handler still holds does
        // not dangle; the new generation makes cached lookups search again.
        for (Var** p = &heads[Hash(name)]; *p; p = &(*p)->next) {
            if ((*p)->name != name) continue;
            (*p)->dead = true;
            *p = (*p)->next;
            ++generation;
            return true;
        }
        return false;
    }
};

// ---- the expression tree ----

struct Node {
    // One token of a program. Lists use the fields from splitError on, atoms the literal and the
    // cached lookup; text and at serve both, for error messages and positions.
    bool list = false;
    std::string text;  // the token as written
    uint32_t at = 0;   // where the token begins in the program text (error positions)
    std::string name;  // a list's procedure name
    // atoms
    bool literalOk = false;
    ZolValue literal;
    // The start value differs from the generation of a new Scope, so the first use really
    // searches.
    uint32_t seen = ~0u;  // the scope generation of the cached lookup
    Var* cached = nullptr;
    // lists
    int splitError = 0;
    // An index into kBuiltins, found once when the list is split. With -1 the list still parses,
    // and the unknown procedure is reported only if the list is evaluated.
    int builtin = -1;
    std::vector<Node> args;
};

// Tries number, character and string by the first byte; any other atom is left without a literal
// and can only be a variable name.
void ReadLiteral(Node& n) {
    const std::string& t = n.text;
    if (t.empty()) return;
    unsigned char c = (unsigned char)t[0];
    if (std::isdigit(c) || c == '-') {
        size_t i = c == '-' ? 1 : 0;
        uint16_t v = 0;
        // The value wraps at 16 bits, so 70000 reads as 4464. Reading stops at the first character
        // that is not a digit.
        for (; i < t.size() && std::isdigit((unsigned char)t[i]); ++i) v = uint16_t(v * 10 + (t[i] - '0'));
        if (c == '-') v = uint16_t(-v);
        n.literal = ZolInt(int16_t(v));
        n.literalOk = true;
    } else if (c == '\'') {
        if (t.size() >= 3 && t[2] == '\'') {
            n.literal = ZolInt((unsigned char)t[1]);
            n.literalOk = true;
        }
    } else if (c == '"') {
        // The string runs to the next double quote; there is no escape for a quote inside it.
        size_t close = t.find('"', 1);
        if (close != std::string::npos) {
            n.literal = ZolString(t.substr(1, close - 1));
            n.literalOk = true;
        }
    }
}

int FindBuiltin(const std::string& name);
void ParseNode(const std::string& text, Node& n, int maxToks, const uint32_t* at);

// Splits a list's text at depth 1 (blanks and the outermost parentheses
// separate; nothing counts inside double quotes; a ";" ends the scan).
void SplitList(Node& n, int maxToks, const uint32_t* at) {
    // At depth 1 a token ends at a blank; deeper text, parentheses included, goes into the piece
    // whole. So "(= a (+ a 1))" gives "=", "a" and "(+ a 1)", and the last one is split in turn by
    // ParseNode. An error leaves builtin and args unset, which is why ZolEval looks at splitError
    // first.
    const std::string& t = n.text;
    std::vector<std::string> tokens;
    std::vector<size_t> starts;  // where each token begins in t
    std::string piece;
    int depth = 0;
    bool inString = false;
    auto endPiece = [&]() {
        if (piece.empty()) return true;
        tokens.push_back(std::move(piece));
        piece.clear();
        // False as soon as the count reaches maxToks: with a limit of 64 a list may hold 63
        // tokens, its procedure name included.
        return int(tokens.size()) < maxToks;
    };
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        bool separator = false;
        if (inString) {
            if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == ';') {
            break;
        } else if (c == '(') {
            separator = ++depth == 1;
        } else if (c == ')') {
            separator = --depth == 0;
        } else if (depth == 1 && std::isspace((unsigned char)c)) {
            separator = true;
        }
        if (!separator) {
            // Pushed when a piece gets its first character, so starts[i] always belongs to
            // tokens[i].
            if (piece.empty()) starts.push_back(i);
            piece += c;
        } else if (!endPiece()) {
            n.splitError = kZolTooComplex;
            return;
        }
    }
    if (!endPiece()) {
        n.splitError = kZolTooComplex;
        return;
    }
    // Tested before the parentheses: an open quote swallows the closing ones, so the depth would
    // be wrong too and hide the real cause.
    if (inString) {
        n.splitError = kZolClosingQuote;
        return;
    }
    if (depth != 0) {
        n.splitError = kZolParens;
        return;
    }
    if (!tokens.empty()) n.name = tokens[0];
    n.builtin = FindBuiltin(n.name);
    n.args.resize(tokens.empty() ? 0 : tokens.size() - 1);
    // The position map is advanced to the token's first character, so offset 0 of the child's text
    // again finds its place in the program. Token 0 is the procedure name and gets no node.
    for (size_t i = 1; i < tokens.size(); ++i) ParseNode(tokens[i], n.args[i - 1], maxToks, at + starts[i]);
}

// at[i] is where text[i] stands in the program text.
void ParseNode(const std::string& text, Node& n, int maxToks, const uint32_t* at) {
    n.text = text;
    n.at = at[0];
    n.list = !text.empty() && text[0] == '(';
    if (n.list)
        SplitList(n, maxToks, at);
    else
        ReadLiteral(n);
}

// ---- the interpreter state of one run ----

constexpr uint32_t kNowhere = ~0u;

// All state of one run, made by ZolRunProgram on its stack and reached through gI. The body fields
// are set by RunBody, while Index, Delete and Insert depend on them. After an error depth keeps
// its raised value, which does no harm as nothing more is evaluated with this object.
struct Interp {
    Scope env;
    int depth = 0;
    int maxEval = 16;
    const char* stackBase = nullptr;
    int pollCountdown = kPollEvery;
    // the body
    bool inBody = false;
    int track = -1;
    // The event being visited; end is one past the last one to visit. Delete lowers end, while
    // events appended by Insert lie beyond it.
    uint32_t index = 0;
    uint32_t end = 0;
    bool deleted = false;
    // Where the innermost expression being evaluated begins, for the
    // position of an error (an offset, as the nodes are gone when it is read).
    uint32_t where = kNowhere;
};

Interp* gI = nullptr;

ZolValue ZolEval(Node& n);

ZolValue ZolEvalAs(uint8_t type, Node& n) { return Convert(ZolEval(n), type); }
// A value as a number of a numeric type; strings are error 10.
uint32_t EvalNum(uint8_t type, Node& n) {
    // Every numeric argument passes through here and is cut or widened as NumAs does. As an int, a
    // dword of 65536 is therefore 0.
    ZolValue v = ZolEval(n);
    if (!Numeric(v)) ZolError(kZolTypes);
    return NumAs(v, type);
}
int16_t EvalInt(Node& n) { return int16_t(EvalNum(kZolInt, n)); }

Var* ZolLookup(const std::string& name) { return gI->env.Find(name); }

// The variable a name token stands for, looked up again only after the
// store changed.
Var* NodeVar(Node& n) {
    // A failed search is kept as well, as null, so a plain number is not searched for again at
    // each evaluation until a name is defined or removed.
    if (n.seen != gI->env.generation) {
        n.cached = gI->env.Find(n.text);
        n.seen = gI->env.generation;
    }
    return n.cached;
}

// The target is taken by its text and not evaluated. Between numbers the variable keeps its own
// type: a dword of 70000 stored into an int leaves 4464. A string or nothing value needs a
// variable of that same type.
Var* ZolAssign(Node& target, const ZolValue& value) {
    const std::string& name = target.text;
    Var* v = NodeVar(target);
    if (!v) ZolError(kZolUnknownVar, name);
    if (v->constant) ZolError(kZolConstant, name);
    if (v->v.type == kZolNothing || value.type == kZolNothing || v->v.type == kZolString || value.type == kZolString) {
        if (v->v.type != value.type) ZolError(kZolTypes, name);
        v->v = value;
    } else {
        v->v.n = NumAs(value, v->v.type);
    }
    return v;
}

using Handler = ZolValue (*)(Node& list);

// A count of 0 or more is checked by ZolEval before run is called, so such a handler may index its
// args freely. A handler registered with -1 has to check the count itself.
struct Builtin {
    const char* name;
    int args;  // -1 = any
    Handler run;
};

extern const Builtin kBuiltins[];
extern const int kBuiltinCount;

// The one way a node gets its value. Handlers receive their list unevaluated and call back here
// for the arguments they want, which is what lets if, switch and while skip or repeat parts. On an
// error neither depth nor where is put back.
ZolValue ZolEval(Node& n) {
    // Left pointing at n when an error unwinds through here.
    uint32_t outer = gI->where;
    gI->where = n.at;
    const char* frame = static_cast<const char*>(__builtin_frame_address(0));
    // Measures how far the native stack has grown down since ZolRunProgram took its base. This
    // guards the real stack, while the next test limits the nesting of the program.
    if (gI->stackBase - frame > std::ptrdiff_t(gStackAllowance)) ZolError(kZolCodeOverflow);
    // Atoms count as a level too: (+ 1 2) needs two. With a limit of 16 the seventeenth nested
    // evaluation fails.
    if (gI->depth >= gI->maxEval) ZolError(kZolEvalOverflow);
    if (--gI->pollCountdown <= 0) {
        gI->pollCountdown = kPollEvery;
        if (gHost && gHost->escape && gHost->escape()) ZolError(kZolEscape);
    }
    ++gI->depth;
    ZolValue result;
    if (n.list) {
        if (n.splitError) ZolError(n.splitError);
        if (n.builtin < 0) ZolError(kZolUnknownProc, n.name);
        const Builtin& b = kBuiltins[n.builtin];
        if (b.args >= 0 && size_t(b.args) != n.args.size()) ZolError(kZolArgCount, n.text);
        result = b.run(n);
    } else {
        // Variables come before literals, so a variable whose name looks like a number would win.
        // For values that are not strings only type and n are copied, which spares a string copy
        // at each evaluation. An atom that is neither is a syntax error.
        NodeVar(n);
        if (n.cached && n.cached->v.type != kZolString) {
            result.type = n.cached->v.type;
            result.n = n.cached->v.n;
        } else if (n.cached)
            result = n.cached->v;
        else if (n.literalOk && n.literal.type != kZolString) {
            result.type = n.literal.type;
            result.n = n.literal.n;
        } else if (n.literalOk)
            result = n.literal;
        else
            ZolError(kZolSyntax, n.text);
    }
    --gI->depth;
    gI->where = outer;
    return result;
}

// ---- formatting for message, pause and error ----

std::string Format(const ZolValue& v) {
    char buf[16];
    switch (v.type) {
    case kZolInt:
        std::snprintf(buf, sizeof buf, "%d", int(AsSigned(v)));
        return buf;
    case kZolWord:
    case kZolDword:
        std::snprintf(buf, sizeof buf, "%u", unsigned(v.n));
        return buf;
    case kZolString:
        return v.s;
    default:
        return "";
    }
}

// Evaluates the arguments in order and puts a blank after each, the last included. *firstEmpty is
// left alone when there are no arguments, so the caller must set it first.
std::string FormatArgs(Node& list, bool* firstEmpty) {
    std::string out;
    for (size_t i = 0; i < list.args.size(); ++i) {
        ZolValue v = ZolEval(list.args[i]);
        if (i == 0 && firstEmpty) *firstEmpty = v.type == kZolString && v.s.empty();
        out += Format(v);
        out += ' ';
    }
    return out;
}

// ---- control ----

ZolValue If(Node& l) {
    // Only the chosen branch is evaluated. Without a third argument a false condition gives a
    // nothing value.
    if (l.args.size() < 2 || l.args.size() > 3) ZolError(kZolArgCount, l.text);
    if (EvalInt(l.args[0]) != 0) return ZolEval(l.args[1]);
    if (l.args.size() == 3) return ZolEval(l.args[2]);
    return ZolValue();
}

ZolValue Do(Node& l) {
    ZolValue last;
    for (Node& a : l.args) last = ZolEval(a);
    return last;
}

ZolValue Switch(Node& l) {
    // The selector plus pairs of case and result makes an odd count. Cases are evaluated in order
    // and only up to the first match; without a match the value is nothing.
    if (l.args.size() % 2 == 0) ZolError(kZolArgCount, l.text);
    int16_t v = EvalInt(l.args[0]);
    for (size_t i = 1; i + 1 < l.args.size(); i += 2)
        if (EvalInt(l.args[i]) == v) return ZolEval(l.args[i + 1]);
    return ZolValue();
}

// An endless loop can still be stopped, because each round evaluates at least the condition and so
// counts towards the escape poll in ZolEval.
ZolValue While(Node& l) {
    while (EvalInt(l.args[0]) != 0) ZolEval(l.args[1]);
    return ZolValue();
}

ZolValue Set(Node& l) {
    // The value is worked out before the target is looked up. What comes back is the variable
    // after the store, so it shows any cut to the variable's type.
    ZolValue v = ZolEval(l.args[1]);
    return ZolAssign(l.args[0], v)->v;
}

// ---- arithmetic and comparison ----

// Both operands brought to the wider of their types.
uint8_t Balance(const ZolValue& a, const ZolValue& b, uint32_t* x, uint32_t* y) {
    if (!Numeric(a) || !Numeric(b)) ZolError(kZolTypes);
    // This relies on the numeric type codes rising with width, int below word below dword. An int
    // -1 with a word 1 becomes 65535 and 1.
    uint8_t t = a.type > b.type ? a.type : b.type;
    *x = NumAs(a, t);
    *y = NumAs(b, t);
    return t;
}

// Ints are worked out in 32 bits and then cut: 30000 + 10000 gives 40000, stored as -25536, and
// -32768 / -1 cannot trap but wraps to -32768. Word and dword work unsigned, so word 0 - 1 is
// 65535.
ZolValue Arith(char op, const ZolValue& a, const ZolValue& b) {
    uint32_t bx, by;
    uint8_t type = Balance(a, b, &bx, &by);
    if ((op == '/' || op == '%') && by == 0) ZolError(kZolDivideByZero);
    ZolValue r;
    r.type = type;
    if (type == kZolInt) {
        int32_t x = int16_t(bx), y = int16_t(by), z = 0;
        switch (op) {
        case '+': z = x + y; break;
        case '-': z = x - y; break;
        case '*': z = x * y; break;
        case '/': z = x / y; break;
        default: z = x % y; break;
        }
        r.n = uint16_t(z);
    } else {
        uint32_t x = bx, y = by, z = 0;
        switch (op) {
        case '+': z = x + y; break;
        case '-': z = x - y; break;
        case '*': z = x * y; break;
        case '/': z = x / y; break;
        default: z = x % y; break;
        }
        r.n = type == kZolWord ? (z & 0xFFFF) : z;
    }
    return r;
}

template <char Op>
ZolValue ArithProc(Node& l) {
    // Two statements and not two call arguments, since C++ does not fix the order in which
    // arguments are evaluated and an operand may change a variable.
    ZolValue a = ZolEval(l.args[0]);
    ZolValue b = ZolEval(l.args[1]);
    return Arith(Op, a, b);
}

template <char Op>
ZolValue ArithAssign(Node& l) {
    // The target is evaluated as an operand first, so an unknown name fails there as a syntax
    // error. The result keeps the wider type of the sum, even when the variable itself stores a
    // cut value.
    ZolValue a = ZolEval(l.args[0]);
    ZolValue b = ZolEval(l.args[1]);
    ZolValue r = Arith(Op, a, b);
    ZolAssign(l.args[0], r);
    return r;
}

enum CompareOp { kLt, kGt, kLe, kGe, kEq, kNe, kAnd, kOr };

template <CompareOp Op>
ZolValue Compare(Node& l) {
    // Both sides are evaluated for && and || as well, so the left side cannot protect the right:
    // (&& (!= x 0) (/ 10 x)) still divides by zero when x is 0.
    ZolValue a = ZolEval(l.args[0]);
    ZolValue b = ZolEval(l.args[1]);
    uint32_t bx, by;
    uint8_t type = Balance(a, b, &bx, &by);
    // 64 bits hold a signed int as well as a full unsigned dword. An int -1 against a word 1 was
    // already balanced to 65535, so it compares as the larger one.
    int64_t x = type == kZolInt ? int16_t(bx) : int64_t(bx);
    int64_t y = type == kZolInt ? int16_t(by) : int64_t(by);
    bool r = false;
    switch (Op) {
    case kLt: r = x < y; break;
    case kGt: r = x > y; break;
    case kLe: r = x <= y; break;
    case kGe: r = x >= y; break;
    case kEq: r = x == y; break;
    case kNe: r = x != y; break;
    case kAnd: r = x != 0 && y != 0; break;
    case kOr: r = x != 0 || y != 0; break;
    }
    return ZolInt(r ? 1 : 0);
}

uint32_t NextRandom() {
    // A linear congruential step whose upper bits are used, as the low ones repeat after short
    // periods. The state starts at 1, so the first result is 16838; results lie in 0 to 32767.
    gRandom = gRandom * 1103515245u + 12345u;
    return (gRandom >> 16) & 0x7FFF;
}

ZolValue Random(Node& l) {
    int lo = EvalInt(l.args[0]);
    int hi = EvalInt(l.args[1]);
    return ZolInt(ZolRandomValue(lo, hi, NextRandom()));
}

template <int Delta>
ZolValue Step(Node& l) {
    const std::string& name = l.args[0].text;
    Var* v = NodeVar(l.args[0]);
    if (!v) ZolError(kZolUnknownVar, name);
    if (v->constant) ZolError(kZolConstant, name);
    if (Numeric(v->v)) {
        uint32_t mask = v->v.type == kZolDword ? 0xFFFFFFFFu : 0xFFFFu;
        // A Delta of -1 becomes 0xFFFFFFFF and the mask cuts the sum to the type, so a word 0
        // steps down to 65535. Strings and nothing values are returned unchanged.
        v->v.n = (v->v.n + uint32_t(Delta)) & mask;
    }
    return v->v;
}

// ---- the song ----

Stream& BodyStream() { return TrackEvents(gI->track); }

ZolValue Index(Node&) {
    if (!gI->inBody) ZolError(kZolBodyOnly, "(index)");
    return ZolWord(gI->index);
}

ZolValue Delete(Node&) {
    if (!gI->inBody) ZolError(kZolBodyOnly, "(delete)");
    // A second delete in the same visit has no current event left to take.
    if (!gI->deleted) {
        // The events behind move down one place, so index now names the next event; RunBody sees
        // the deleted flag and does not advance.
        DeleteEvent(BodyStream(), gI->index);
        gI->deleted = true;
        --gI->end;
    }
    return ZolValue();
}

uint8_t DataByte(int16_t v) {
    // Keeps the low byte, then caps it: 200 gives 127, 256 gives 0, and -1 is 255 and so also 127.
    unsigned b = uint16_t(v) & 0xFF;
    return uint8_t(b > 127 ? 127 : b);
}

int16_t ClampWheel(int16_t v) { return v < -8192 ? -8192 : v > 8191 ? 8191 : v; }

// The arguments are time, channel, kind and then the data of that kind; a note takes key, velocity
// and duration. Time, channel and kind are evaluated before the exact count can be checked, as the
// count depends on the kind.
ZolValue Insert(Node& l) {
    if (l.args.size() < 3) ZolError(kZolArgCount, l.text);
    uint32_t time = EvalNum(kZolDword, l.args[0]);
    int16_t chan = EvalInt(l.args[1]);
    if (chan < 0 || chan > 15) ZolError(kZolRange, "channel");
    int16_t kind = EvalInt(l.args[2]);
    if (kind < 0 || kind > 6) ZolError(kZolRange, "kind");
    // Must stay ahead of the table lookup, which has entries for kinds 0 to 5 only.
    if (kind == kSysx) ZolError(kZolRange, "Event.Kind");
    static const size_t kArgs[6] = {6, 5, 5, 4, 4, 4};
    if (l.args.size() != kArgs[kind]) ZolError(kZolArgCount, l.text);
    Event e = MakeEvent(time & kTimeMask, KindStatus(uint8_t(kind), uint8_t(chan)), 0, 0, 0);
    if (kind == kWheel) {
        e.SetWheelVal(ClampWheel(EvalInt(l.args[3])));
    } else {
        e.data1 = DataByte(EvalInt(l.args[3]));
        if (l.args.size() >= 5) e.data2 = DataByte(EvalInt(l.args[4]));
        if (kind == kNote) e.dur = uint16_t(EvalNum(kZolWord, l.args[5]));
    }
    bool ok;
    if (gI->inBody) {
        Stream& s = BodyStream();
        // Inside the body the event goes to the very end, so index and end stay right and the new
        // event is not visited; RunBody sorts the track afterwards. Outside the body it goes into
        // the current track at its place in time.
        ok = InsertEvent(s, s.count, e);
    } else {
        Stream& s = TrackEvents(gCurrentTrack);
        ok = InsertEvent(s, FindTime(s, e.Time()), e);
    }
    if (!ok) ZolError(kZolNoMemory);
    return ZolValue();
}

template <int Part>
ZolValue MbtPart(Node& l) {
    Mbt m = TicksToMbt(gMeterMap, EvalNum(kZolDword, l.args[0]));
    return ZolWord(unsigned(Part == 0 ? m.measure : Part == 1 ? m.beat : m.tick) & 0xFFFF);
}

ZolValue MakeTime(Node& l) {
    uint32_t m = EvalNum(kZolWord, l.args[0]);
    uint32_t b = EvalNum(kZolWord, l.args[1]);
    uint32_t t = EvalNum(kZolWord, l.args[2]);
    // Measures and beats count from 1, ticks from 0.
    if (m == 0 || b == 0) ZolError(kZolRange, "<measure or beat == 0>");
    return ZolDword(MbtToTicks(gMeterMap, m, b, t));
}

template <uint8_t Type>
ZolValue Declare(Node& l) {
    if (l.args.empty() || l.args.size() > 2) ZolError(kZolArgCount, l.text);
    const std::string& name = l.args[0].text;
    // Tested before the initial value is evaluated, so a redefinition has no side effects.
    // ZolDefine tests once more, which catches an initial value that itself declares the same
    // name.
    if (ZolLookup(name)) ZolError(kZolRedefined, name);
    ZolValue v = Type == kZolString ? ZolString("") : Convert(ZolInt(0), Type);
    if (l.args.size() == 2) v = ZolEvalAs(Type, l.args[1]);
    return gI->env.ZolDefine(name, v, false)->v;
}

ZolValue Undef(Node& l) {
    if (!gI->env.ZolUndefine(l.args[0].text)) ZolError(kZolUndefUnknown, l.args[0].text);
    return ZolValue();
}

void ShowMessage(Node& l) {
    bool clear = false;
    // The arguments are evaluated even without a host, so their side effects do not depend on one.
    // The text goes out with its trailing blank.
    std::string text = FormatArgs(l, &clear);
    if (gHost && gHost->message) gHost->message(text.c_str(), clear);
}

ZolValue Message(Node& l) {
    ShowMessage(l);
    return ZolValue();
}

ZolValue Pause(Node& l) {
    ShowMessage(l);
    // Without a waitKey hook the key counts as 0 and the program goes on. Esc, 27, ends the run.
    int key = gHost && gHost->waitKey ? gHost->waitKey() : 0;
    if (key == 27) ZolError(kZolEscape);
    return ZolValue();
}

std::string Prompt(Node& n) { return Format(ZolEval(n)); }

ZolValue GetInt(Node& l) {
    const std::string& name = l.args[0].text;
    Var* var = ZolLookup(name);
    if (!var) ZolError(kZolUnknownVar, name);
    // The variable's present value is offered as the start of the answer, so a string variable
    // fails here before a dialog opens. An answer other than 1, or no dialog at all, ends the run
    // as Esc does.
    int16_t value = AsSigned(Convert(var->v, kZolInt));
    std::string prompt = Prompt(l.args[1]);
    int lo = EvalInt(l.args[2]);
    int hi = EvalInt(l.args[3]);
    if (!gHost || !gHost->askInt || gHost->askInt(&value, prompt.c_str(), lo, hi) != 1) ZolError(kZolEscape);
    ZolAssign(l.args[0], ZolInt(value));
    return ZolInt(value);
}

ZolValue GetTime(Node& l) {
    const std::string& name = l.args[0].text;
    Var* var = ZolLookup(name);
    if (!var) ZolError(kZolUnknownVar, name);
    // Works like GetInt, but with a dword, so a time keeps all its bits.
    uint32_t value = Convert(var->v, kZolDword).n;
    std::string prompt = Prompt(l.args[1]);
    if (!gHost || !gHost->askTime || gHost->askTime(&value, prompt.c_str()) != 1) ZolError(kZolEscape);
    ZolAssign(l.args[0], ZolDword(value));
    return ZolDword(value);
}

ZolValue Error(Node& l) {
    std::string text = FormatArgs(l, nullptr);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    ZolError(kZolUserError, text);
}

// Ends the run as an error with its own message: the parts not yet reached are skipped, markers
// are not copied back from this point, and events already changed stay changed.
ZolValue Exit(Node&) { ZolError(kZolExit); }

ZolValue Beep(Node&) {
    if (gHost && gHost->bell) gHost->bell();
    return ZolValue();
}

}  // namespace

namespace {

// The order matters only in that nodes hold indexes into this table. Give a fixed count where
// there is one, since ZolEval then checks it for the handler.
const Builtin kBuiltins[] = {
    {"if", -1, If},
    {"do", -1, Do},
    {"switch", -1, Switch},
    {"while", 2, While},
    {"=", 2, Set},
    {"<", 2, Compare<kLt>},
    {">", 2, Compare<kGt>},
    {"<=", 2, Compare<kLe>},
    {">=", 2, Compare<kGe>},
    {"==", 2, Compare<kEq>},
    {"!=", 2, Compare<kNe>},
    {"&&", 2, Compare<kAnd>},
    {"||", 2, Compare<kOr>},
    {"+", 2, ArithProc<'+'>},
    {"-", 2, ArithProc<'-'>},
    {"*", 2, ArithProc<'*'>},
    {"/", 2, ArithProc<'/'>},
    {"%", 2, ArithProc<'%'>},
    {"+=", 2, ArithAssign<'+'>},
    {"-=", 2, ArithAssign<'-'>},
    {"*=", 2, ArithAssign<'*'>},
    {"/=", 2, ArithAssign<'/'>},
    {"%=", 2, ArithAssign<'%'>},
    {"random", 2, Random},
    {"++", 1, Step<1>},
    {"--", 1, Step<-1>},
    {"index", 0, Index},
    {"delete", 0, Delete},
    {"insert", -1, Insert},
    {"meas", 1, MbtPart<0>},
    {"beat", 1, MbtPart<1>},
    {"tick", 1, MbtPart<2>},
    {"makeTime", 3, MakeTime},
    {"int", -1, Declare<kZolInt>},
    {"word", -1, Declare<kZolWord>},
    {"dword", -1, Declare<kZolDword>},
    {"string", -1, Declare<kZolString>},
    {"undef", 1, Undef},
    {"message", -1, Message},
    {"pause", -1, Pause},
    {"getInt", 4, GetInt},
    {"getTime", 2, GetTime},
    {"error", -1, Error},
    {"exit", 0, Exit},
    {"beep", 0, Beep},
};
const int kBuiltinCount = int(sizeof kBuiltins / sizeof kBuiltins[0]);

// A linear search is enough because it runs once per list at parse time and not at each
// evaluation.
int FindBuiltin(const std::string& name) {
    for (int i = 0; i < kBuiltinCount; ++i)
        if (name == kBuiltins[i].name) return i;
    return -1;
}

// ---- the event variables ----

enum EventVar {
    // Must stay in the same order as kEventVarNames, which is indexed by these values.
    kVarKind, kVarChan, kVarKey, kVarVel, kVarPatch, kVarCtlNum, kVarCtlVal, kVarAftKey, kVarAftVal,
    kVarChanAft, kVarWheel, kVarDur, kVarTime, kEventVars
};
const char* const kEventVarNames[kEventVars] = {
    "Event.Kind", "Event.Chan", "Note.Key",   "Note.Vel",    "Patch.Num", "Control.Num", "Control.Val",
    "KeyAft.Key", "KeyAft.Val", "ChanAft.Val", "Wheel.Val", "Note.Dur",  "Event.Time",
};

struct EventVars {
    Var* v[kEventVars] = {};
    uint32_t seen = ~0u;
    // The variable of a name as the store holds it now (a removed one may
    // have been declared again).
    Var* Get(int i) {
        // One change of the store refreshes all the pointers together. In a body that defines
        // nothing the names are searched once and not for every event.
        if (seen != gI->env.generation) {
            for (int k = 0; k < kEventVars; ++k) v[k] = gI->env.Find(kEventVarNames[k]);
            seen = gI->env.generation;
        }
        return v[i];
    }
    void Put(int i, uint8_t type, uint32_t n) {
        Var* var = Get(i);
        // A variable the program removed or declared again as a string is passed over in silence
        // here, while Read raises an error for the same case.
        if (var && Numeric(var->v)) var->v.n = NumAs(type, n, var->v.type);
    }
    void Put(int i, int value) { Put(i, kZolInt, uint16_t(value)); }
    uint32_t Read(int i, uint8_t type) {
        Var* var = Get(i);
        if (!var) ZolError(kZolUnknownVar, kEventVarNames[i]);
        if (!Numeric(var->v)) ZolError(kZolTypes, kEventVarNames[i]);
        return NumAs(var->v, type);
    }
    int16_t Int(int i) { return int16_t(Read(i, kZolInt)); }
};

// Fills only the variables of the event's own kind; those of other kinds keep what earlier events
// or the program left in them. The kind is the high status nibble less 9, so 0x90 is 0 and 0xE0 is
// 5.
void ZolLoadEvent(EventVars& ev, const Event& e) {
    ev.Put(kVarTime, kZolDword, e.Time());
    ev.Put(kVarDur, kZolWord, e.dur);
    int kind = (e.status >> 4) - 9;
    ev.Put(kVarKind, kind);
    // A status of 0xF0 carries no channel, so Event.Chan keeps its earlier value.
    if (e.status != 0xF0) ev.Put(kVarChan, e.status & 0x0F);
    switch (kind) {
    case kNote:
        ev.Put(kVarKey, e.data1);
        ev.Put(kVarVel, e.data2);
        break;
    case kKeyAft:
        ev.Put(kVarAftKey, e.data1);
        ev.Put(kVarAftVal, e.data2);
        break;
    case kControl:
        ev.Put(kVarCtlNum, e.data1);
        ev.Put(kVarCtlVal, e.data2);
        break;
    case kPatch:
        ev.Put(kVarPatch, e.data1);
        break;
    case kChanAft:
        ev.Put(kVarChanAft, e.data1);
        break;
    case kWheel:
        ev.Put(kVarWheel, e.WheelVal());
        break;
    default:
        break;
    }
}

void ZolStoreEvent(EventVars& ev, Event& e) {
    int16_t kind = ev.Int(kVarKind);
    // Undoes the kind computed on loading: 0 gives 0x90 and 5 gives 0xE0, while 6 gives 0xF0 and
    // is refused by the next test.
    uint8_t status = uint8_t((kind + 9) * 16);
    if (status < 0x90 || status > 0xEF) ZolError(kZolRange, "Event.Kind");
    int16_t chan = ev.Int(kVarChan);
    if (chan < 0 || chan > 15) ZolError(kZolRange, "Event.Chan");
    // Works on a copy, so an error while a variable is read leaves the event in the stream as it
    // was. Fields the kind does not use, such as the duration of a controller, keep their old
    // values.
    Event out = e;
    // Chosen by the kind the program left and not by the old one: after a change from NOTE to
    // CONTROL the data come from Control.Num and Control.Val.
    switch ((status >> 4) - 9) {
    case kNote:
        out.data1 = DataByte(ev.Int(kVarKey));
        out.data2 = DataByte(ev.Int(kVarVel));
        out.dur = uint16_t(ev.Read(kVarDur, kZolWord));
        break;
    case kKeyAft:
        out.data1 = DataByte(ev.Int(kVarAftKey));
        out.data2 = DataByte(ev.Int(kVarAftVal));
        break;
    case kControl:
        out.data1 = DataByte(ev.Int(kVarCtlNum));
        out.data2 = DataByte(ev.Int(kVarCtlVal));
        break;
    case kPatch:
        out.data1 = DataByte(ev.Int(kVarPatch));
        break;
    case kChanAft:
        out.data1 = DataByte(ev.Int(kVarChanAft));
        break;
    default:
        out.SetWheelVal(ClampWheel(ev.Int(kVarWheel)));
        break;
    }
    out.status = uint8_t(status | chan);
    out.SetTime(ev.Read(kVarTime, kZolDword) & kTimeMask);
    e = out;
}

// ---- the run ----

void DefinePredefined(Scope& env) {
    for (int i = 0; i < kEventVars; ++i) {
        uint8_t type = i == kVarDur ? kZolWord : i == kVarTime ? kZolDword : kZolInt;
        env.ZolDefine(kEventVarNames[i], Convert(ZolInt(0), type), false);
    }
    // The place in this list is the value, and it must agree with the kinds that ZolLoadEvent
    // computes.
    static const char* const kKinds[] = {"NOTE", "KEYAFT", "CONTROL", "PATCH", "CHANAFT", "WHEEL", "SYSX"};
    for (int i = 0; i < 7; ++i) env.ZolDefine(kKinds[i], ZolInt(i), true);
    // Variables and not constants: the program may assign them, and CopyMarkersBack carries the
    // result to the song.
    env.ZolDefine("From", ZolDword(gSong.from), false);
    env.ZolDefine("Thru", ZolDword(gSong.thru), false);
    env.ZolDefine("Now", ZolDword(gSong.now), false);
    env.ZolDefine("NOTHING", ZolValue(), false);
    env.ZolDefine("NIL", ZolValue(), false);
    env.ZolDefine("TIMEBASE", ZolInt(gTimebase), true);
    env.ZolDefine("VERSION", ZolInt(10), true);
}

// From, Thru and Now as the program left them, each set when it differs.
void CopyMarkersBack(Scope& env) {
    auto value = [&](const char* name, uint32_t* out) {
        Var* v = env.Find(name);
        // The program may have removed the name with undef; the song's marker then stays as it is.
        if (!v) return false;
        *out = Convert(v->v, kZolDword).n;
        return true;
    };
    uint32_t t;
    if (value("From", &t) && t != gSong.from) SetFrom(t);
    if (value("Thru", &t) && t != gSong.thru) SetThru(t);
    if (value("Now", &t) && t != gSong.now) {
        if (gHost && gHost->setNow)
            gHost->setNow(t);
        else
            SetSongNow(t);
    }
}

// ZolReadExpression, with at[i] set to where out[i] stands in the text.
int ReadExpression(const char* text, size_t length, size_t* pos, std::string* out, std::vector<uint32_t>* at) {
    out->clear();
    if (at) at->clear();
    auto put = [&](char c, size_t from) {
        out->push_back(c);
        if (at) at->push_back(uint32_t(from));
    };
    size_t p = *pos;
    int opens = 0, closes = 0;
    bool inString = false, blank = true;
    auto ended = [&](size_t i) { return i >= length || text[i] == 0 || (unsigned char)text[i] == 0xFF; };
    while (!ended(p)) {
        // one line
        bool comment = false;
        for (; !ended(p); ++p) {
            char c = text[p];
            if (c == '\n') {
                ++p;
                // Kept as a blank between tokens, also after a comment; without it the last word
                // of one line would join the first of the next.
                if (!blank) put('\n', p - 1);
                break;
            }
            if (comment) continue;
            if (inString) {
                if (c == '"') inString = false;
            } else if (c == ';') {
                comment = true;
                continue;
            } else if (c == '"') {
                inString = true;
            } else if (c == '(') {
                ++opens;
            } else if (c == ')') {
                ++closes;
            }
            if (blank && std::isspace((unsigned char)c)) continue;
            blank = false;
            put(c, p);
            if (out->size() > kMaxExpression) {
                *pos = length;
                return -1;
            }
        }
        // An atom alone on its line has no parentheses and is complete at the line's end.
        if (!blank && closes >= opens) break;
    }
    *pos = p;
    return blank ? 0 : 1;
}

struct Reader {
    const char* text;
    size_t length;
    size_t pos = 0;
    size_t start = 0;  // where the latest expression's reading began
    // The next expression's tree; false at the end of the text.
    bool Next(Node& n) {
        std::string expr;
        std::vector<uint32_t> at;
        // Reading errors come before any node exists, so this place serves as their position.
        for (start = pos; start < length && std::isspace((unsigned char)text[start]);) ++start;
        int r = ReadExpression(text, length, &pos, &expr, &at);
        if (r < 0) ZolError(kZolTooLong);
        if (r == 0) return false;
        size_t a = 0, b = expr.size();
        while (a < b && std::isspace((unsigned char)expr[a])) ++a;
        while (b > a && std::isspace((unsigned char)expr[b - 1])) --b;
        at.push_back(uint32_t(pos));  // the position of an empty token
        // Both the text and its position map are trimmed by a, which keeps them in step.
        ParseNode(expr.substr(a, b - a), n, gMaxToks, at.data() + a);
        return true;
    }
};

void RunBody(Node& body, EventVars& ev) {
    uint32_t from = gSong.from, thru = gSong.thru;
    bool targets[kTracks];
    // The choice of tracks is fixed before the first event is touched, as are the From and Thru
    // times, so what the body does cannot change where it goes.
    for (int t = 0; t < kTracks; ++t) targets[t] = TrackIsTarget(t);
    gI->inBody = true;
    for (int t = 0; t < kTracks; ++t) {
        if (!targets[t]) continue;
        uint32_t first = 0, end = 0;
        Event* unused;
        if (!TrackRange(t, from, thru, &first, &end, &unused)) continue;
        gI->track = t;
        gI->index = first;
        gI->end = end;
        while (gI->index < gI->end) {
            ZolLoadEvent(ev, StreamEvents(BodyStream())[gI->index]);
            gI->deleted = false;
            ZolEval(body);
            // Nothing is left to store, and index already names the next event.
            if (gI->deleted) continue;
            gI->where = body.at;  // a value that cannot be stored back is the body's fault
            // The event is fetched anew and not kept from before the evaluation, since the body
            // may have inserted into this stream.
            ZolStoreEvent(ev, StreamEvents(BodyStream())[gI->index]);
            ++gI->index;
        }
        // Puts appended events and events with a changed Event.Time in order. Only then is track
        // set back to -1, which tells the handler in ZolRunProgram that no track is left unsorted.
        SortStream(BodyStream());
        gI->track = -1;
    }
    gI->inBody = false;
    gI->where = kNowhere;
}

// The line and column (from 1) of a place in the text.
void Position(const char* text, size_t at, int* line, int* column) {
    *line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < at; ++i)
        if (text[i] == '\n') {
            ++*line;
            lineStart = i + 1;
        }
    *column = int(at - lineStart) + 1;
}

void Report(const Abort& a, int line, int column) {
    std::string first = a.code == kZolTooLong ? "Source line/expression too long" : ZolErrorMessage(a.code);
    std::string second;
    // GCC 12 at -O3 takes "text" + std::string for an overlapping copy (its bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    if (a.code != kZolTooLong && !a.text.empty()) second = "'" + a.text.substr(0, kErrorTextWidth) + "'";
#pragma GCC diagnostic pop
    if (gHost && gHost->errorBox)
        gHost->errorBox(first.c_str(), second.c_str(), line, column);
    else
        ReportError(first.c_str(), second.c_str());
}

}  // namespace

ZolValue ZolInt(int v) {
    // Negative numbers are held as 16 bits, so -1 is 0xFFFF in n; read them back through AsSigned.
    ZolValue r;
    r.type = kZolInt;
    r.n = uint16_t(v);
    return r;
}
ZolValue ZolWord(unsigned v) {
    ZolValue r;
    r.type = kZolWord;
    r.n = uint16_t(v);
    return r;
}
ZolValue ZolDword(uint32_t v) {
    ZolValue r;
    r.type = kZolDword;
    r.n = v;
    return r;
}
ZolValue ZolString(const std::string& s) {
    ZolValue r;
    r.type = kZolString;
    r.s = s;
    return r;
}

const char* ZolErrorMessage(int code) {
    // Indexed by error code, so the order must follow the codes. A number outside the table gives
    // an empty text.
    static const char* const kMessages[] = {
        "",
        "syntax error",
        "divide by zero",
        "wrong number of arguments",
        "unknown procedure",
        "unknown variable",
        "attempt to change constant",
        "out of memory",
        "expected closing quote",
        "expression too complex",
        "types do not match",
        "variable redefined",
        "evaluation stack overflow",
        "code stack overflow",
        "value out of range",
        "valid only in body expression",
        "",
        "mismatched parentheses",
        "'undef' of undefined variable",
        "program called (exit)",
        "user pressed ESCAPE",
    };
    if (code < 0 || code >= int(sizeof kMessages / sizeof kMessages[0])) return "";
    return kMessages[code];
}

// Only the pointer is kept, so the host must outlive every run that uses it.
void SetZolHost(const ZolHost* host) { gHost = host; }

int ZolRandomValue(int lo, int hi, uint32_t r) {
    // Both ends are included. For 1 to 6 the range is 6, and r = 16838 gives 101028 / 32768 = 3,
    // so 4. The largest range for 16-bit ends, 65536, times 32767 still fits 32 bits. When hi is
    // lo - 1 the range is 0 and the result is lo.
    int32_t range = int32_t(hi) - int32_t(lo) + 1;
    return int16_t(int32_t(lo) + (int32_t(r & 0x7FFF) * range) / 32768);
}

void ZolSetLimits(int maxToks, int maxEvalStack) {
    gMaxToks = maxToks < 1 ? 1 : maxToks;
    gMaxEvalStack = maxEvalStack < 1 ? 1 : maxEvalStack;
}
int ZolMaxToks() { return gMaxToks; }
int ZolMaxEvalStack() { return gMaxEvalStack; }
void ZolSetStackAllowance(size_t bytes) { gStackAllowance = bytes; }

// Allocates nothing: it holds the two limits to a combined size of 65024 and reports each one it
// lowers. 1000 tokens with 20 levels give 121000, so the levels drop to 15; that is still 90750,
// so the tokens drop to 570, which gives 64950. Lowered limits stay in force for later runs.
bool ZolStacksCreate() {
    auto product = [] { return (uint32_t(gMaxToks) * 4 + 2050) * uint32_t(gMaxEvalStack); };
    if (product() <= 65024) return true;
    char text[64];
    if (uint32_t(gMaxEvalStack) * 2054 > 32768) {
        gMaxEvalStack = 15;
        std::snprintf(text, sizeof text, "ZolMaxEvalStack set to %u; not enough memory.", unsigned(gMaxEvalStack));
        ReportError(text, "");
    }
    if (product() > 65024) {
        uint16_t room = uint16_t(65536u - 2054u * unsigned(gMaxEvalStack) - 512u);
        gMaxToks = uint16_t(room / unsigned(gMaxEvalStack)) / 4;
        std::snprintf(text, sizeof text, "ZolMaxToks set to %u; not enough memory.", unsigned(gMaxToks));
        ReportError(text, "");
    }
    return gMaxToks >= 1 && product() <= 65024;
}

int ZolReadExpression(const char* text, size_t length, size_t* pos, std::string* out) {
    return ReadExpression(text, length, pos, out, nullptr);
}


// Reads and runs up to three expressions: setup once, body for each event in range on the target
// tracks, wrap-up once. Each is read only after the one before has run, so an error in a later one
// does not undo the effect of the earlier ones.
ZolOutcome ZolRunProgram(const char* text, size_t length) {
    ZolOutcome outcome;
    if (!ZolStacksCreate()) {
        ReportError("Not enough memory", "Cannot create ZOL eval stack");
        outcome.code = kZolNoMemory;
        return outcome;
    }
    Interp interp;
    interp.stackBase = static_cast<const char*>(__builtin_frame_address(0));
    interp.maxEval = gMaxEvalStack;
    // The former run is put back at the end, so a run started from within another leaves it
    // usable.
    Interp* outer = gI;
    gI = &interp;
    EventVars ev;
    Reader reader{text, length};
    try {
        DefinePredefined(interp.env);
        Node setup;
        if (reader.Next(setup)) {
            outcome.last = ZolEval(setup);
            // Must come before RunBody, which takes its range from the song's From and Thru and
            // not from the program's variables.
            CopyMarkersBack(interp.env);
            Node body;
            if (reader.Next(body)) {
                RunBody(body, ev);
                Node wrapup;
                if (reader.Next(wrapup)) {
                    outcome.last = ZolEval(wrapup);
                    CopyMarkersBack(interp.env);
                }
            }
        }
    } catch (const Abort& a) {
        // The error may have struck in the middle of a track, with appended or moved events still
        // out of order.
        if (interp.track >= 0) SortStream(TrackEvents(interp.track));
        outcome.code = a.code;
        outcome.text = a.text;
        size_t at = interp.where != kNowhere ? interp.where : reader.start;
        Position(text, at < length ? at : length, &outcome.line, &outcome.column);
        Report(a, outcome.line, outcome.column);
    }
    gI = outer;
    // Reached after an error as well, since events changed before it stay in the song. The redraw
    // comes last, so it shows the new end time.
    ComputeEndTime();
    MarkSongModified();
    if (gHost && gHost->redraw) gHost->redraw();
    return outcome;
}
