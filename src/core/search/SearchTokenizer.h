#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct sqlite3;
struct fts5_api;

// How the search index splits text into terms, so that Chinese is found at any length:
// - a run of Han characters, kana or hangul gives every character alone and, at the same position, every
//   overlapping pair of neighbours ("软件包" → 软, 软件, 件, 件包, 包);
// - in a query, a run of two or more such characters becomes its pairs and then its last character
//   ("软件包" → 软件, 件包, 包), one position each, so FTS5 matches it as a phrase exactly where the
//   run stands in a page, while a single character matches the single-character terms;
// - other letters and digits form words, lower-cased, with full-width forms ("Ａｂｃ１") read as ASCII.
namespace search
{

// One term: its text, where it came from in the input (byte offsets), and whether it shares the
// position of the term before it.
using TokenSink = std::function<bool(std::string_view term, int nStart, int nEnd, bool bColocated)>;

// Splits UTF-8 text (a page or a query) into terms; stops early when sink returns false.
void Tokenize(std::string_view text, bool bQuery, const TokenSink& sink);

// The tokenizer's name in FTS5 table declarations.
inline constexpr const char* kTokenizerName = "trawlix";

// FTS5's interface on this connection; null when SQLite has no FTS5.
fts5_api* Fts5Api(sqlite3* db);

// Makes the tokenizer known to FTS5 on this connection; false when FTS5 is missing.
bool RegisterTokenizer(sqlite3* db);

namespace detail
{

// A character read from UTF-8 text and the bytes it took; nCode 0 for a malformed sequence.
struct Character
{
    std::uint32_t nCode = 0;
    int nStart = 0;
    int nEnd = 0;
};

Character ReadCharacter(std::string_view text, int nPos);
// Han (with the iteration and zero marks), kana and hangul: scripts written without spaces between words.
bool IsCjk(std::uint32_t c);
// The character as a word holds it (lower case, full-width forms as ASCII), or 0 when it separates words.
std::uint32_t WordCharacter(std::uint32_t c);
void AppendUtf8(std::string& out, std::uint32_t code);

} // namespace detail

// Tokenize with any callable as the sink, without a call through std::function for each term: what the
// index and the snippets use on whole pages.
template <class Sink> void TokenizeEach(std::string_view text, bool bQuery, Sink&& sink)
{
    using detail::Character;
    const int nSize = static_cast<int>(text.size());
    const auto span = [&](const Character& first, const Character& last) {
        return text.substr(static_cast<size_t>(first.nStart), static_cast<size_t>(last.nEnd - first.nStart));
    };
    // The run of CJK characters being read: its length and its last character.
    int nRun = 0;
    Character previous;
    std::string word;
    int nWordStart = 0;
    int nWordEnd = 0;
    const auto flushWord = [&] {
        if (word.empty()) {
            return true;
        }
        const bool bGo = sink(std::string_view(word), nWordStart, nWordEnd, false);
        word.clear();
        return bGo;
    };
    // A query's run ends with its last character alone (a run of one is that character).
    const auto flushRun = [&] {
        if (nRun == 0) {
            return true;
        }
        nRun = 0;
        return !bQuery || sink(span(previous, previous), previous.nStart, previous.nEnd, false);
    };
    int nPos = 0;
    while (nPos < nSize) {
        const auto lead = static_cast<unsigned char>(text[static_cast<size_t>(nPos)]);
        if (lead < 0x80) {
            // ASCII, the common case, read without decoding.
            if (nRun > 0 && !flushRun()) {
                return;
            }
            const bool bUpper = lead >= 'A' && lead <= 'Z';
            if (bUpper || (lead >= 'a' && lead <= 'z') || (lead >= '0' && lead <= '9')) {
                if (word.empty()) {
                    nWordStart = nPos;
                }
                word.push_back(static_cast<char>(bUpper ? lead + 0x20 : lead));
                nWordEnd = ++nPos;
                continue;
            }
            ++nPos;
            if (!flushWord()) {
                return;
            }
            continue;
        }
        const Character c = detail::ReadCharacter(text, nPos);
        nPos = c.nEnd;
        if (detail::IsCjk(c.nCode)) {
            if (!flushWord()) {
                return;
            }
            if (bQuery) {
                // Pairs only; the run's last character follows when the run ends.
                if (nRun > 0 && !sink(span(previous, c), previous.nStart, c.nEnd, false)) {
                    return;
                }
            } else {
                // The single character comes first at its position: highlights follow the first term of
                // each position, so a match is marked exactly, neither a character short nor one too long.
                // The pair with the character before it shares that character's position.
                if (nRun > 0 && !sink(span(previous, c), previous.nStart, c.nEnd, true)) {
                    return;
                }
                if (!sink(span(c, c), c.nStart, c.nEnd, false)) {
                    return;
                }
            }
            previous = c;
            ++nRun;
            continue;
        }
        if (nRun > 0 && !flushRun()) {
            return;
        }
        const std::uint32_t w = c.nCode ? detail::WordCharacter(c.nCode) : 0;
        if (w == 0) {
            if (!flushWord()) {
                return;
            }
            continue;
        }
        if (word.empty()) {
            nWordStart = c.nStart;
        }
        detail::AppendUtf8(word, w);
        nWordEnd = c.nEnd;
    }
    if (flushWord()) {
        flushRun();
    }
}

} // namespace search
