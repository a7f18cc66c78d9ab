#pragma once

#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A private SQLite database for what one job must know of every page or address it has seen: kept on
// disk with a small page cache, so a job of thousands of pages holds no more memory than one of ten.
// SQLite creates the file in its temporary folder and unlinks it as it opens it, so nothing is left
// behind however the job ends. Should that fail, the table is kept in memory instead. Used by one
// thread at a time.
class CScratchTable
{
public:
    // pSchema creates the tables; statements are prepared once and used by their index.
    CScratchTable(const char* pSchema, const std::vector<const char*>& statements);
    ~CScratchTable();
    CScratchTable(const CScratchTable&) = delete;
    CScratchTable& operator=(const CScratchTable&) = delete;

    sqlite3_stmt* Statement(int n) const { return m_statements[static_cast<size_t>(n)]; }
    // Rows the last statement run changed.
    int Changes() const;

private:
    sqlite3* m_pDb = nullptr;
    std::vector<sqlite3_stmt*> m_statements;
};

// One use of a prepared statement: binds its values, steps it, and resets it when the use ends. A
// statement the table could not prepare gives no rows.
class CScratchUse
{
public:
    CScratchUse(const CScratchTable& table, int nStatement);
    ~CScratchUse();
    CScratchUse(const CScratchUse&) = delete;
    CScratchUse& operator=(const CScratchUse&) = delete;

    CScratchUse& Text(int n, const std::string& value);
    CScratchUse& Integer(int n, long long value);
    // Steps once; true while there is a row.
    bool Row();
    // Runs a statement that gives no rows.
    void Run();
    long long IntegerAt(int n) const;
    bool IsNull(int n) const;
    std::string TextAt(int n) const;

private:
    sqlite3_stmt* m_p;
};
