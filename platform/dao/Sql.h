#pragma once
// Internal: turns the accepted Jet SQL texts into parameterised SQLite statements.

#include "platform/dao/Connection.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tv::dao {

struct Bind {
    enum Kind { Int, Real, Text } kind = Int;
    std::int64_t i = 0;
    double d = 0;
    std::string s;
};

void bindAll(Stmt& stmt, const std::vector<Bind>& binds, int first = 1);

struct ColumnRef {
    int table = 0; // index into CompiledSelect::tables
    int field = 0; // index into that table's fields
};

// A recordset's rows: the tables of its FROM clause (the first is the one rows are added to) and a
// statement selecting the row id of each of them, in recordset order. Table i is aliased "t<i>".
struct CompiledSelect {
    std::vector<std::shared_ptr<const TableMeta>> tables;
    std::vector<ColumnRef> columns;
    std::string keysetSql;
    std::vector<Bind> binds;
};

// A select statement of the accepted form; sort, when not empty, is the ORDER BY list to use.
CompiledSelect compileSelect(Connection& conn, std::string_view sql, std::string_view sort);
// Every row of one table, in row-id order, or in the order of the given index.
CompiledSelect compileTable(std::shared_ptr<const TableMeta> table, const IndexMeta* index = nullptr);
// True when the text is nothing but a table name (bare or bracketed).
bool isTableName(std::string_view text, std::string& name);

// A WHERE condition over the tables of a compiled select (aliases t0, t1 …).
struct CompiledCondition {
    std::string sql;
    std::vector<Bind> binds;
};
CompiledCondition compileCriteria(Connection& conn, const std::vector<std::shared_ptr<const TableMeta>>& tables,
                                  std::string_view criteria);

} // namespace tv::dao
