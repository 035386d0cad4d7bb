#pragma once
// A database file from outside (an import source) checked before it is opened as a database: nothing
// in it may run when it is read. Only plain tables and their indexes and triggers (a read-only
// connection never fires a trigger); no view and no virtual table, whose reading would run the
// file's own query or module.

#include <filesystem>
#include <map>
#include <set>
#include <string>

namespace tv::dao {

// Tables by name with their column names (code page 932).
using AllowedTables = std::map<std::string, std::set<std::string>>;

// True when the file is a regular file (checked before it is opened) and a database whose tables are
// all among the allowed ones (or the bookkeeping tables of this layer), each column of a table among
// its allowed columns, with no view, no virtual table and no generated column. The file is opened read-only with trusted_schema off and only its
// schema is read.
bool isPlainTableFile(const std::filesystem::path& path, const AllowedTables& allowed);

} // namespace tv::dao
