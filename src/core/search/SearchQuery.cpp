/*
 * Turns what a user types into search into an FTS5 query string, or into an English reason why it
 * cannot be searched. CQueryReader first lexes the text into tokens: terms, parentheses, AND, OR,
 * NOT and a closing End marker. A recursive descent then builds a tree of Node: readAny holds OR
 * alternatives, readAll holds AND groups with what they leave out, and readOperand reads a term or
 * a parenthesised group. The tree is then written back out with each term quoted and each group
 * parenthesised. A failure anywhere records its reason in m_strError and returns false up the
 * stack, and Read turns that into the error result.
 */
#include "SearchQuery.h"

#include <vector>

#include "SearchTokenizer.h"

namespace
{

constexpr std::string_view kOpenQuote = "\xE2\x80\x9C";  // “
constexpr std::string_view kCloseQuote = "\xE2\x80\x9D"; // ”

enum class Kind
{
    Term,
    Open,
    Close,
    And,
    Or,
    Not,
    End
};

// Only Term and Open tokens use bLeftOut. Only Term tokens use strText and bPrefix.
struct Token
{
    explicit Token(Kind k, bool bLeft = false)
        : kind(k)
        , bLeftOut(bLeft)
    {}
    Kind kind;
    bool bLeftOut;       // written with a leading '-'
    std::string strText; // a term's text, as typed
    // Set when a trailing '*' was stripped from a bare word. Phrases never set it.
    bool bPrefix = false;
};

// A term, or a group: every one of its parts (AND) less what it leaves out, or any of its parts (OR).
struct Node
{
    enum class Type
    {
        Term,
        All,
        Any
    };
    Node() = default;
    explicit Node(Type t)
        : type(t)
    {}
    Type type = Type::Term;
    std::string strText;
    bool bPrefix = false;
    // The terms or groups that must match: all of them for All, any one of them for Any.
    std::vector<Node> parts;
    // Used only by All nodes, and written as "parts NOT (left out joined by OR)".
    std::vector<Node> leftOut;
};

bool isSpace(char c)
{
    // A NUL byte counts as white space, so an embedded NUL separates words just as a space does.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\0';
}

bool startsWith(std::string_view text, size_t i, std::string_view what)
{
    // std::string_view::compare clips the length at the end of the text, so a quote cut short at
    // the end never matches.
    return text.compare(i, what.size(), what) == 0;
}

// Ends a word: white space, a parenthesis or a quote of either width.
bool endsWord(std::string_view text, size_t i)
{
    const char c = text[i];
    return isSpace(c) || c == '(' || c == ')' || c == '"' || startsWith(text, i, kOpenQuote) ||
           startsWith(text, i, kCloseQuote);
}

int termCount(std::string_view text)
{
    // Counts the terms the index tokenizer gives for text in query mode. "foo-bar" gives 2, "..."
    // gives 0 and "软件包" gives 3, so the limit on terms follows the tokenizer's count rather than
    // the token count.
    int n = 0;
    search::TokenizeEach(text, true, [&](std::string_view, int, int, bool) {
        ++n;
        return true;
    });
    return n;
}

class CQueryReader
{
public:
    explicit CQueryReader(std::string_view query)
        : m_query(query)
    {}

    search::QueryTranslation Read()
    {
        // The order matters: lexing fails only on too many terms, and parsing then assumes an End
        // token exists.
        if (!lex()) {
            return {{}, m_strError};
        }
        Node top;
        if (!readAny(0, top)) {
            return {{}, m_strError};
        }
        // readAny and readAll stop at ')' without consuming it. At depth 0 no readOperand is
        // waiting for it, so a ')' left over here has no matching '('.
        if (peek() == Kind::Close) {
            return {{}, "a ')' has no '(' before it"};
        }
        // Reached when nothing searchable was typed, such as only spaces or punctuation, because
        // lex then drops every word.
        if (top.type == Node::Type::All && top.parts.empty()) {
            return {{}, "the query has no word to look for"};
        }
        std::string out;
        write(top, out);
        return {out, {}};
    }

private:
    // Keeps only the first reason, so the message names the innermost failure and not a later one.
    // It always returns false, so callers can write "return fail(...)".
    bool fail(std::string strWhy)
    {
        if (m_strError.empty()) {
            m_strError = std::move(strWhy);
        }
        return false;
    }

    bool lex()
    {
        const size_t n = m_query.size();
        size_t i = 0;
        int nTerms = 0;
        while (i < n) {
            if (isSpace(m_query[i])) {
                ++i;
                continue;
            }
            if (m_query[i] == '(' || m_query[i] == ')') {
                m_tokens.emplace_back(m_query[i] == '(' ? Kind::Open : Kind::Close);
                ++i;
                continue;
            }
            Token token(Kind::Term);
            // A '-' leaves out what follows it directly; alone, or before a closing parenthesis, it is a
            // word with nothing to find.
            if (m_query[i] == '-' && i + 1 < n && !isSpace(m_query[i + 1]) && m_query[i + 1] != ')') {
                token.bLeftOut = true;
                ++i;
                // "-(" becomes an Open token marked as left out. readAll reads that mark from the
                // token, so the whole group goes into leftOut.
                if (m_query[i] == '(') {
                    m_tokens.emplace_back(Kind::Open, true);
                    ++i;
                    continue;
                }
            }
            bool bPhrase = false;
            if (m_query[i] == '"' || startsWith(m_query, i, kOpenQuote)) {
                const bool bWide = m_query[i] != '"';
                const size_t start = i + (bWide ? kOpenQuote.size() : 1);
                size_t end = start;
                // A plain '"' ends either kind of phrase, but '”' ends only a phrase opened with
                // '“'. A phrase with no closing quote runs to the end of the text.
                while (end < n && m_query[end] != '"' && !(bWide && startsWith(m_query, end, kCloseQuote))) {
                    ++end;
                }
                token.strText = std::string(m_query.substr(start, end - start));
                // Skips past the closing quote, whichever width it was, or stops at the end when
                // the quote was never closed.
                i = end >= n ? n : end + (m_query[end] == '"' ? 1 : kCloseQuote.size());
                bPhrase = true;
            } else {
                const size_t start = i;
                // A stray closing quote is read as part of a word, as it closes nothing.
                if (startsWith(m_query, i, kCloseQuote)) {
                    i += kCloseQuote.size();
                }
                while (i < n && !endsWord(m_query, i)) {
                    ++i;
                }
                token.strText = std::string(m_query.substr(start, i - start));
            }
            if (!bPhrase && !token.bLeftOut) {
                const std::string& word = token.strText;
                // Operators are recognised only bare and in upper case. "and" is a word, "-AND" is
                // a word left out, and "\"OR\"" is a phrase.
                if (word == "AND" || word == "OR" || word == "NOT") {
                    m_tokens.emplace_back(word == "AND" ? Kind::And : word == "OR" ? Kind::Or : Kind::Not);
                    continue;
                }
            }
            // The size > 1 test keeps a lone "*" as a word, and that word then has no terms and is
            // dropped. "foo*" becomes "foo" with bPrefix set.
            if (!bPhrase && token.strText.size() > 1 && token.strText.back() == '*') {
                token.strText.pop_back();
                token.bPrefix = true;
            }
            const int nWordTerms = termCount(token.strText);
            if (nWordTerms == 0) {
                // A word with nothing searchable, such as "-!!!" or a lone "-", disappears along
                // with any left-out mark it carried.
                continue;
            }
            nTerms += nWordTerms;
            if (nTerms > search::kMaxQueryTerms) {
                return fail("the query has more than " + std::to_string(search::kMaxQueryTerms) +
                            " terms; search for fewer words");
            }
            m_tokens.push_back(std::move(token));
        }
        // The End sentinel lets peek always read a valid token. The parser stops at End and never
        // consumes it, so m_nPos never passes the end of m_tokens.
        m_tokens.emplace_back(Kind::End);
        return true;
    }

    Kind peek() const { return m_tokens[m_nPos].kind; }

    static bool startsOperand(Kind kind) { return kind == Kind::Term || kind == Kind::Open; }

    // Alternatives joined by OR. An empty group comes back as an All node without parts.
    bool readAny(int nDepth, Node& out)
    {
        // When no OR follows, the All group itself is returned, so a query without OR has an All
        // node at its top.
        Node first;
        if (!readAll(nDepth, first)) {
            return false;
        }
        if (peek() != Kind::Or) {
            out = std::move(first);
            return true;
        }
        out = Node(Node::Type::Any);
        // Rejects a leading OR, as in "OR b", before any alternative is stored.
        if (first.parts.empty() && first.type == Node::Type::All) {
            return fail("OR needs a word to look for on each side");
        }
        out.parts.push_back(std::move(first));
        while (peek() == Kind::Or) {
            ++m_nPos;
            // NOT is let through here only to get a clearer message: in "a OR NOT b", readAll then
            // fails with the NOT message, because nothing comes before the NOT in its group.
            if (!startsOperand(peek()) && peek() != Kind::Not) {
                return fail("OR needs a word to look for on each side");
            }
            Node next;
            if (!readAll(nDepth, next)) {
                return false;
            }
            out.parts.push_back(std::move(next));
        }
        return true;
    }

    // Parts side by side or joined by AND, less what -word and NOT leave out.
    bool readAll(int nDepth, Node& out)
    {
        out = Node(Node::Type::All);
        std::string strLeftOut; // the first thing left out, to name in a message
        for (;;) {
            const Kind kind = peek();
            // These tokens end the group without being consumed. The caller decides what each one
            // means.
            if (kind == Kind::End || kind == Kind::Close || kind == Kind::Or) {
                break;
            }
            if (kind == Kind::And) {
                ++m_nPos;
                // AND adds nothing to the tree, so "a AND b" is the same as "a b". It fails at the
                // start of a group, before End or ')', and twice in a row, as in "a AND AND b".
                if ((out.parts.empty() && out.leftOut.empty()) || (!startsOperand(peek()) && peek() != Kind::Not)) {
                    return fail("AND needs a word to look for on each side");
                }
                continue;
            }
            bool bLeftOut = m_tokens[m_nPos].bLeftOut;
            if (kind == Kind::Not) {
                ++m_nPos;
                // The test counts left-out parts as well as parts, so "-a NOT b" passes here and
                // fails at the end of the group instead.
                if (out.parts.empty() && out.leftOut.empty()) {
                    return fail("NOT needs a word to look for before it, as in 'fox NOT dog'");
                }
                // "a NOT -b" passes because "-b" is a Term token. It leaves out b just as "a -b"
                // does.
                if (!startsOperand(peek())) {
                    return fail("NOT needs a word after it");
                }
                bLeftOut = true;
            }
            if (bLeftOut && strLeftOut.empty()) {
                // Names a left-out group as "(...)" in the message, because it has no single word
                // to quote.
                strLeftOut = m_tokens[m_nPos].kind == Kind::Term ? m_tokens[m_nPos].strText : "(...)";
            }
            Node part;
            if (!readOperand(nDepth, part)) {
                return false;
            }
            (bLeftOut ? out.leftOut : out.parts).push_back(std::move(part));
        }
        // Catches groups such as "-dog" alone or "(-dog) OR cat", which would only leave pages
        // out.
        if (out.parts.empty() && !out.leftOut.empty()) {
            return fail("'-" + strLeftOut +
                        "' only leaves pages out: put a word to look for beside it in its group, as in 'fox -dog'");
        }
        return true;
    }

    bool readOperand(int nDepth, Node& out)
    {
        // The current token must be a Term or an Open. Its text is moved out, because each token
        // is read only once.
        Token& token = m_tokens[m_nPos];
        if (token.kind == Kind::Term) {
            out = Node(Node::Type::Term);
            out.strText = std::move(token.strText);
            out.bPrefix = token.bPrefix;
            ++m_nPos;
            return true;
        }
        // An opening parenthesis.
        if (nDepth + 1 > search::kMaxQueryDepth) {
            return fail("the query nests parentheses more than " + std::to_string(search::kMaxQueryDepth) + " deep");
        }
        ++m_nPos;
        if (!readAny(nDepth + 1, out)) {
            return false;
        }
        // readAny consumes each OR, so at this point the next token is either ')' or End, and End
        // means the group was never closed.
        if (peek() != Kind::Close) {
            return fail("a '(' is not closed");
        }
        ++m_nPos;
        // "()" reaches this check, because readAll returns an empty All without an error. A group
        // holding only left-out parts already failed inside readAll.
        if (out.type == Node::Type::All && out.parts.empty()) {
            return fail("a pair of parentheses holds no word to look for");
        }
        return true;
    }

    // Doubles each '"' inside the string, as FTS5 strings require: a"b becomes "a""b". The prefix
    // star goes outside the quotes, as in "foo"*.
    static void writeTerm(const Node& node, std::string& out)
    {
        out += '"';
        for (const char c : node.strText) {
            // FTS5 reads a string only up to a NUL byte; between words it is a space.
            out += c == '\0' ? ' ' : c;
            if (c == '"') {
                out += '"';
            }
        }
        out += '"';
        if (node.bPrefix) {
            out += '*';
        }
    }

    static void writeJoined(const std::vector<Node>& nodes, const char* op, std::string& out)
    {
        // A single node is written without parentheses. Two or more are wrapped in parentheses, so
        // the group stays together inside a larger expression.
        if (nodes.size() == 1) {
            write(nodes[0], out);
            return;
        }
        out += '(';
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (i > 0) {
                out += op;
            }
            write(nodes[i], out);
        }
        out += ')';
    }

    // Each group is written in parentheses of its own, so FTS5's precedence never regroups it.
    static void write(const Node& node, std::string& out)
    {
        switch (node.type) {
        case Node::Type::Term:
            writeTerm(node, out);
            return;
        case Node::Type::Any:
            writeJoined(node.parts, " OR ", out);
            return;
        case Node::Type::All:
            if (node.leftOut.empty()) {
                writeJoined(node.parts, " AND ", out);
                return;
            }
            // "a b -c -d" is written as (("a" AND "b") NOT ("c" OR "d")).
            out += '(';
            writeJoined(node.parts, " AND ", out);
            out += " NOT ";
            writeJoined(node.leftOut, " OR ", out);
            out += ')';
            return;
        }
    }

    // Only a view of the text, so the text must outlive the reader. TranslateQuery uses the reader
    // within a single expression.
    std::string_view m_query;
    std::vector<Token> m_tokens;
    size_t m_nPos = 0;
    std::string m_strError;
};

} // namespace

namespace search
{

QueryTranslation TranslateQuery(std::string_view query)
{
    // Builds a new reader for each query, because m_nPos, m_tokens and m_strError are used up by
    // one Read.
    return CQueryReader(query).Read();
}

} // namespace search
