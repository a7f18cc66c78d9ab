// The search query reader on any text: it either gives a reason in words or a query that FTS5 reads
// without a syntax error of its own, and runs against a small index with the program's tokenizer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <sqlite3.h>

#include "search/SearchQuery.h"
#include "search/SearchTokenizer.h"

namespace
{

sqlite3* openIndex()
{
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK || !search::RegisterTokenizer(db) ||
        sqlite3_exec(db,
                     "CREATE VIRTUAL TABLE t USING fts5(title, body, tokenize='trawlix');"
                     "INSERT INTO t VALUES('软件包 kernel', 'alpha beta gamma 内核 module \"quoted\"');",
                     nullptr, nullptr, nullptr) != SQLITE_OK) {
        __builtin_trap();
    }
    return db;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static sqlite3* db = openIndex();
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    const search::QueryTranslation translation = search::TranslateQuery(query);
    if (translation.strFts.empty() == translation.strError.empty()) {
        __builtin_trap();
    }
    if (translation.strFts.empty()) {
        return 0;
    }
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE t MATCH ?1", -1, &statement, nullptr) != SQLITE_OK) {
        __builtin_trap();
    }
    sqlite3_bind_text(statement, 1, translation.strFts.data(), static_cast<int>(translation.strFts.size()),
                      SQLITE_STATIC);
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
        __builtin_trap();
    }
    return 0;
}
