#include "ScratchTable.h"

#include <sqlite3.h>

namespace
{

// The most memory a table's page cache may take, in KiB.
constexpr int kCacheKib = 128;

// "" is a file SQLite creates in its temporary folder and unlinks at once; ":memory:" the fallback.
sqlite3* openTable(const char* pSchema)
{
    for (const char* pName : {"", ":memory:"}) {
        sqlite3* pDb = nullptr;
        if (sqlite3_open_v2(pName, &pDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) ==
            SQLITE_OK) {
            // Nothing outlives the job and nothing is rolled back, so there is no journal and one
            // transaction stays open for the table's life: no write waits for the disk.
            const std::string setup = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-" +
                                      std::to_string(kCacheKib) + "; " + pSchema + " BEGIN;";
            if (sqlite3_exec(pDb, setup.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
                return pDb;
            }
        }
        sqlite3_close(pDb);
    }
    return nullptr;
}

} // namespace

CScratchTable::CScratchTable(const char* pSchema, const std::vector<const char*>& statements)
    : m_pDb(openTable(pSchema))
    , m_statements(statements.size(), nullptr)
{
    for (size_t k = 0; m_pDb && k < statements.size(); ++k) {
        sqlite3_prepare_v3(m_pDb, statements[k], -1, SQLITE_PREPARE_PERSISTENT, &m_statements[k], nullptr);
    }
}

CScratchTable::~CScratchTable()
{
    for (sqlite3_stmt* p : m_statements) {
        sqlite3_finalize(p);
    }
    sqlite3_close(m_pDb);
}

int CScratchTable::Changes() const
{
    return m_pDb ? sqlite3_changes(m_pDb) : 0;
}

CScratchUse::CScratchUse(const CScratchTable& table, int nStatement)
    : m_p(table.Statement(nStatement))
{}

CScratchUse::~CScratchUse()
{
    if (m_p) {
        sqlite3_reset(m_p);
        sqlite3_clear_bindings(m_p);
    }
}

CScratchUse& CScratchUse::Text(int n, const std::string& value)
{
    if (m_p) {
        sqlite3_bind_text(m_p, n, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    }
    return *this;
}

CScratchUse& CScratchUse::Integer(int n, long long value)
{
    if (m_p) {
        sqlite3_bind_int64(m_p, n, value);
    }
    return *this;
}

bool CScratchUse::Row()
{
    return m_p && sqlite3_step(m_p) == SQLITE_ROW;
}

void CScratchUse::Run()
{
    if (m_p) {
        sqlite3_step(m_p);
    }
}

long long CScratchUse::IntegerAt(int n) const
{
    return sqlite3_column_int64(m_p, n);
}

bool CScratchUse::IsNull(int n) const
{
    return sqlite3_column_type(m_p, n) == SQLITE_NULL;
}

std::string CScratchUse::TextAt(int n) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_p, n));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(m_p, n))) : std::string();
}
