#include "SearchFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sqlite3.h>

#include "SearchTokenizer.h"

namespace search
{
namespace
{

// The page_text columns.
constexpr int kTitleColumn = 0;
constexpr int kBodyColumn = 1;
// A match in the title counts as much as this many in the text.
constexpr double kTitleWeight = 8.0;
// How fast repeats of a phrase stop counting: a page holding it k times scores k (1 + k1) / (k + k1).
constexpr double kSaturation = 1.2;
// Repeats of one phrase read per page; past this many they add next to nothing.
constexpr int kMaxRepeats = 64;
// Matches weighed when the snippet picks its stretch.
constexpr size_t kMaxSnippetCandidates = 256;

// How rare each phrase of the query is, worked out once per query.
struct Rarity
{
    std::vector<double> weights;
};

int countRow(const Fts5ExtensionApi*, Fts5Context*, void* pUserData)
{
    ++*static_cast<sqlite3_int64*>(pUserData);
    return SQLITE_OK;
}

// The weight of each phrase: the rarer the phrase among all pages, the more it counts. A query of one
// phrase needs none (every page found holds it), which spares a pass over its pages.
int rarityOf(const Fts5ExtensionApi* api, Fts5Context* fts, Rarity& rarity)
{
    const int nPhrases = api->xPhraseCount(fts);
    rarity.weights.assign(static_cast<size_t>(std::max(nPhrases, 0)), 1.0);
    if (nPhrases < 2) {
        return SQLITE_OK;
    }
    sqlite3_int64 nRows = 0;
    int rc = api->xRowCount(fts, &nRows);
    for (int i = 0; rc == SQLITE_OK && i < nPhrases; ++i) {
        sqlite3_int64 nHolding = 0;
        rc = api->xQueryPhrase(fts, i, &nHolding, countRow);
        const double dWeight =
            std::log((static_cast<double>(nRows - nHolding) + 0.5) / (static_cast<double>(nHolding) + 0.5));
        rarity.weights[static_cast<size_t>(i)] = std::max(dWeight, 1e-6);
    }
    return rc;
}

void rankFunction(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int, sqlite3_value**)
{
    auto* pRarity = static_cast<Rarity*>(api->xGetAuxdata(fts, 0));
    if (!pRarity) {
        auto* pNew = new Rarity;
        int rc = rarityOf(api, fts, *pNew);
        if (rc != SQLITE_OK) {
            delete pNew;
            sqlite3_result_error_code(ctx, rc);
            return;
        }
        // On failure the rarity is deleted by xSetAuxdata itself.
        rc = api->xSetAuxdata(fts, pNew, [](void* p) { delete static_cast<Rarity*>(p); });
        if (rc != SQLITE_OK) {
            sqlite3_result_error_code(ctx, rc);
            return;
        }
        pRarity = pNew;
    }
    double dScore = 0;
    for (size_t i = 0; i < pRarity->weights.size(); ++i) {
        Fts5PhraseIter iter;
        int nColumn = -1;
        int nOffset = -1;
        int nTitle = 0;
        int nBody = 0;
        api->xPhraseFirst(fts, static_cast<int>(i), &iter, &nColumn, &nOffset);
        for (int n = 0; nColumn >= 0 && n < kMaxRepeats; ++n) {
            (nColumn == kTitleColumn ? nTitle : nBody) += 1;
            api->xPhraseNext(fts, &iter, &nColumn, &nOffset);
        }
        const double dCount = kTitleWeight * nTitle + nBody;
        dScore += pRarity->weights[i] * dCount * (1 + kSaturation) / (dCount + kSaturation);
    }
    sqlite3_result_double(ctx, -dScore);
}

std::string_view textOf(sqlite3_value* value)
{
    const auto* p = sqlite3_value_text(value);
    return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(value)))
             : std::string_view();
}

// One match in a column: the positions [nFirst, nEnd) of the phrase found there.
struct Match
{
    int nFirst;
    int nEnd;
    int nPhrase;
};

// Where the stretch of nTerms positions starts that holds the most of the query: the most different
// phrases, then the most matches; of equals the earliest. The matches found are centred in it.
int bestStart(const std::vector<Match>& matches, int nTerms)
{
    int nBest = 0;
    long nBestScore = -1;
    int nBestSpan = 0;
    const size_t nCandidates = std::min(matches.size(), kMaxSnippetCandidates);
    for (size_t i = 0; i < nCandidates; ++i) {
        const int nFirst = matches[i].nFirst;
        const int nLimit = nFirst + nTerms;
        std::uint64_t phrases = 0;
        long nCount = 0;
        int nLast = matches[i].nEnd;
        for (size_t j = i; j < matches.size() && matches[j].nFirst < nLimit; ++j) {
            if (matches[j].nEnd > nLimit) {
                continue;
            }
            phrases |= std::uint64_t{1} << (matches[j].nPhrase % 64);
            ++nCount;
            nLast = std::max(nLast, matches[j].nEnd);
        }
        const long nScore = static_cast<long>(__builtin_popcountll(phrases)) * 100000 + nCount;
        if (nScore > nBestScore) {
            nBestScore = nScore;
            nBest = nFirst;
            nBestSpan = nLast - nFirst;
        }
    }
    return std::max(0, nBest - std::max(0, nTerms - nBestSpan) / 2);
}

void snippetFunction(
    const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* ctx, int nArgs, sqlite3_value** args)
{
    if (nArgs != 4) {
        sqlite3_result_error(ctx, "trawlix_snippet takes open, close, ellipsis and a number of terms", -1);
        return;
    }
    const std::string_view open = textOf(args[0]);
    const std::string_view close = textOf(args[1]);
    const std::string_view ellipsis = textOf(args[2]);
    const int nTerms = std::max(1, sqlite3_value_int(args[3]));

    int nInstances = 0;
    int rc = api->xInstCount(fts, &nInstances);
    std::vector<Match> title;
    std::vector<Match> body;
    for (int i = 0; rc == SQLITE_OK && i < nInstances; ++i) {
        int nPhrase = 0;
        int nColumn = 0;
        int nOffset = 0;
        rc = api->xInst(fts, i, &nPhrase, &nColumn, &nOffset);
        if (rc == SQLITE_OK && (nColumn == kTitleColumn || nColumn == kBodyColumn)) {
            const Match match{nOffset, nOffset + std::max(1, api->xPhraseSize(fts, nPhrase)), nPhrase};
            (nColumn == kTitleColumn ? title : body).push_back(match);
        }
    }
    // The text, unless only the title holds the query.
    const int nColumn = body.empty() && !title.empty() ? kTitleColumn : kBodyColumn;
    std::vector<Match>& matches = nColumn == kTitleColumn ? title : body;
    std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        return a.nFirst < b.nFirst || (a.nFirst == b.nFirst && a.nEnd < b.nEnd);
    });
    int nSize = 0;
    const char* pText = nullptr;
    int nText = 0;
    if (rc == SQLITE_OK) {
        rc = api->xColumnSize(fts, nColumn, &nSize);
    }
    if (rc == SQLITE_OK) {
        rc = api->xColumnText(fts, nColumn, &pText, &nText);
    }
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(ctx, rc);
        return;
    }
    int nStart = matches.empty() ? 0 : bestStart(matches, nTerms);
    nStart = std::max(0, std::min(nStart, nSize - nTerms));
    const int nEnd = nStart + nTerms;

    // The bytes of each position in the stretch: its first term (a single character, or a word).
    const std::string_view text(pText ? pText : "", pText ? static_cast<size_t>(nText) : 0);
    struct Bytes
    {
        int nStart;
        int nEnd;
    };
    std::vector<Bytes> positions;
    positions.reserve(static_cast<size_t>(nTerms));
    int nPosition = -1;
    bool bMore = false;
    TokenizeEach(text, false, [&](std::string_view, int nFrom, int nTo, bool bColocated) {
        if (bColocated) {
            return true;
        }
        if (++nPosition >= nEnd) {
            bMore = true;
            return false;
        }
        if (nPosition >= nStart) {
            positions.push_back({nFrom, nTo});
        }
        return true;
    });
    // Each match marked on its own; matches that overlap ("软件" and "件包" in 软件包) as one.
    const int nShown = static_cast<int>(positions.size());
    std::vector<char> opens(positions.size(), 0);
    std::vector<char> closes(positions.size(), 0);
    const auto mark = [&](int nFirst, int nAfter) {
        nFirst = std::max(nFirst, nStart) - nStart;
        nAfter = std::min(nAfter - nStart, nShown);
        if (nFirst < nAfter) {
            opens[static_cast<size_t>(nFirst)] = 1;
            closes[static_cast<size_t>(nAfter - 1)] = 1;
        }
    };
    int nRunFirst = -1;
    int nRunAfter = -1;
    for (const Match& match : matches) {
        if (nRunFirst >= 0 && match.nFirst < nRunAfter) {
            nRunAfter = std::max(nRunAfter, match.nEnd);
            continue;
        }
        if (nRunFirst >= 0) {
            mark(nRunFirst, nRunAfter);
        }
        nRunFirst = match.nFirst;
        nRunAfter = match.nEnd;
    }
    if (nRunFirst >= 0) {
        mark(nRunFirst, nRunAfter);
    }

    std::string out;
    size_t nCursor = 0;
    if (nStart > 0 && !positions.empty()) {
        out += ellipsis;
        nCursor = static_cast<size_t>(positions.front().nStart);
    }
    for (size_t k = 0; k < positions.size(); ++k) {
        const auto nFrom = static_cast<size_t>(positions[k].nStart);
        const auto nTo = static_cast<size_t>(positions[k].nEnd);
        if (opens[k]) {
            out.append(text.substr(nCursor, nFrom - nCursor));
            out += open;
            nCursor = nFrom;
        }
        out.append(text.substr(nCursor, nTo - nCursor));
        nCursor = nTo;
        if (closes[k]) {
            out += close;
        }
    }
    if (bMore) {
        out += ellipsis;
    } else {
        out.append(text.substr(std::min(nCursor, text.size())));
    }
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

} // namespace

bool RegisterFunctions(sqlite3* db)
{
    fts5_api* pApi = Fts5Api(db);
    return pApi && pApi->xCreateFunction(pApi, "trawlix_rank", nullptr, rankFunction, nullptr) == SQLITE_OK &&
           pApi->xCreateFunction(pApi, "trawlix_snippet", nullptr, snippetFunction, nullptr) == SQLITE_OK;
}

} // namespace search
