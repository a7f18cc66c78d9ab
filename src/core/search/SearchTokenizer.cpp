/*
 * Provides the pieces the header's TokenizeEach template relies on: UTF-8 decoding, the CJK test,
 * folding to word characters and UTF-8 encoding. It also adapts that template to FTS5's tokenizer
 * interface. The callbacks keep no state: each tokenize call splits its text and passes each term
 * on to FTS5's callback. RegisterTokenizer looks up FTS5 on a connection and registers these
 * callbacks under kTokenizerName.
 */
#include "SearchTokenizer.h"

#include <cstdint>
#include <string>

#include <sqlite3.h>

#include "platform/CodePage.h"

namespace search
{
namespace detail
{

// A malformed sequence gives nCode 0 and uses one byte, so the caller picks up again at the next
// byte. This covers a stray continuation byte, a 0xC0 or 0xC1 lead, a lead above 0xF4, a sequence
// cut short, and a bad continuation. As an example, C3 A9 builds 0x03, then (0x03 << 6) | 0x29 =
// 0xE9.
Character ReadCharacter(std::string_view text, int nPos)
{
    const auto byte = [&](int i) { return static_cast<unsigned char>(text[static_cast<size_t>(i)]); };
    const int nSize = static_cast<int>(text.size());
    const unsigned char lead = byte(nPos);
    Character c{0, nPos, nPos + 1};
    int nMore = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
        c.nCode = lead;
        return c;
    } else if (lead >= 0xC2 && lead < 0xE0) {
        nMore = 1;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        nMore = 2;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        nMore = 3;
        code = lead & 0x07u;
    } else {
        return c;
    }
    // The last continuation byte sits at nPos + nMore, so a sequence that reaches the end of the
    // text is cut short.
    if (nPos + nMore >= nSize) {
        return c;
    }
    for (int i = 1; i <= nMore; ++i) {
        const unsigned char next = byte(nPos + i);
        if ((next & 0xC0u) != 0x80u) {
            return c;
        }
        code = (code << 6) | (next & 0x3Fu);
    }
    c.nCode = code;
    c.nEnd = nPos + 1 + nMore;
    return c;
}

bool IsCjk(std::uint32_t c)
{
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0x20000 && c <= 0x3FFFF) || c == 0x3005 || c == 0x3007 || (c >= 0x3040 && c <= 0x30FF) ||
           (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0x1100 && c <= 0x11FF) || (c >= 0x3130 && c <= 0x318F);
}

std::uint32_t WordCharacter(std::uint32_t c)
{
    if (c >= 0xFF01 && c <= 0xFF5E) {
        // Full-width ASCII is shifted down into the ASCII range: 'Ａ' at 0xFF21 becomes 0x41, and
        // the next step lower-cases it to 'a'.
        c -= 0xFEE0;
    }
    if (c < 0x80) {
        if (c >= 'A' && c <= 'Z') {
            return c + 0x20;
        }
        const bool bAlnum = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        return bAlnum ? c : 0;
    }
    // C1 controls, Latin-1 punctuation, and the multiplication and division signs separate words.
    if (c < 0xC0 || c == 0xD7 || c == 0xF7) {
        return 0;
    }
    // Latin-1, Greek and basic Cyrillic capitals lie 0x20 below their small letters. Cyrillic
    // 0x400–0x40F lies 0x50 below, so Ё (0x401) becomes ё (0x451).
    if ((c >= 0xC0 && c <= 0xDE) || (c >= 0x391 && c <= 0x3A9) || (c >= 0x410 && c <= 0x42F)) {
        return c + 0x20;
    }
    if (c >= 0x400 && c <= 0x40F) {
        return c + 0x50;
    }
    // Punctuation, symbols, arrows, box drawing, CJK punctuation, compatibility and small forms,
    // private use and emoji separate words.
    if ((c >= 0x2000 && c <= 0x2BFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFE10 && c <= 0xFE6F) ||
        (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0xE000 && c <= 0xF8FF) || c >= 0x1F000 || c == 0xFFFD) {
        return 0;
    }
    return c;
}

void AppendUtf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
        return;
    }
    codepage::AppendUtf8(out, code);
}

} // namespace detail

namespace
{

int tokenizerCreate(void*, const char**, int, Fts5Tokenizer** ppOut)
{
    // The tokenizer keeps no state; FTS5 only needs a handle that is not null.
    static int s_nHandle = 0;
    *ppOut = reinterpret_cast<Fts5Tokenizer*>(&s_nHandle);
    return SQLITE_OK;
}

void tokenizerDelete(Fts5Tokenizer*) {}

int tokenizerTokenize(Fts5Tokenizer*,
                      void* pCtx,
                      int flags,
                      const char* pText,
                      int nText,
                      int (*xToken)(void*, int, const char*, int, int, int))
{
    // Null or empty text gives no terms and is not an error.
    if (!pText || nText <= 0) {
        return SQLITE_OK;
    }
    int rc = SQLITE_OK;
    const bool bQuery = (flags & FTS5_TOKENIZE_QUERY) != 0;
    TokenizeEach(std::string_view(pText, static_cast<size_t>(nText)), bQuery,
                 [&](std::string_view term, int nStart, int nEnd, bool bColocated) {
                     rc = xToken(pCtx, bColocated ? FTS5_TOKEN_COLOCATED : 0, term.data(),
                                 static_cast<int>(term.size()), nStart, nEnd);
                     // Returning false stops TokenizeEach as soon as FTS5's callback returns
                     // anything other than SQLITE_OK.
                     return rc == SQLITE_OK;
                 });
    // SQLITE_DONE from the callback only ends tokenizing early, so it is not passed back as an
    // error.
    return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

} // namespace

void Tokenize(std::string_view text, bool bQuery, const TokenSink& sink)
{
    TokenizeEach(text, bQuery, sink);
}

fts5_api* Fts5Api(sqlite3* db)
{
    fts5_api* pApi = nullptr;
    sqlite3_stmt* pStmt = nullptr;
    // Preparing "SELECT fts5(?1)" fails when the connection has no fts5 function. When it
    // succeeds, stepping it writes FTS5's API pointer through the pointer bound under the type
    // "fts5_api_ptr".
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &pStmt, nullptr) != SQLITE_OK) {
        return nullptr;
    }
    sqlite3_bind_pointer(pStmt, 1, static_cast<void*>(&pApi), "fts5_api_ptr", nullptr);
    sqlite3_step(pStmt);
    sqlite3_finalize(pStmt);
    return pApi;
}

bool RegisterTokenizer(sqlite3* db)
{
    fts5_api* pApi = Fts5Api(db);
    if (!pApi) {
        return false;
    }
    // Static because FTS5 keeps this pointer for as long as the tokenizer stays registered.
    static fts5_tokenizer s_tokenizer = {tokenizerCreate, tokenizerDelete, tokenizerTokenize};
    return pApi->xCreateTokenizer(pApi, kTokenizerName, nullptr, &s_tokenizer, nullptr) == SQLITE_OK;
}

} // namespace search
