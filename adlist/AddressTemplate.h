#pragma once
// Address database templates ("TPL files"): text in code page 932 naming the text fields of the people
// table, their sizes, indexes and lists of allowed values, and the database made from one.
//
//   [name]        one field per section (1-64 bytes, no ',' or '@', unique)
//   type=m        one of j h k e m n f t y (gives the default size)
//   size=128      0-255, 0: the type's default      key=0|1|2   no index, ascending, descending
//   rule=, ime=   0-2, kept in "アトリビュート"        state=0|1   field enabled (default 1)
//   sel=a,b,c     allowed values, kept in a table named like the field
// Tabs and double quotes count as spaces, a full-width space as two; ';' starts a comment; keys are
// compared without regard to case.

#include "platform/dao/Dao.h"

#include <string>
#include <vector>

struct SelectionList {
    std::string table; // the item's name
    std::string field; // likewise
    int size = 0;
    std::vector<std::string> values;
};

struct TemplateItem {
    std::string name;
    char type = 0;
    int size = 0, rule = 0, ime = 0, state = 1, key = 0;
    int selection = -1; // index into TemplateDefinition::lists, -1 for none
};

struct TemplateDefinition {
    static constexpr size_t kMaxItems = 254;

    std::vector<TemplateItem> items;
    std::vector<SelectionList> lists; // with one relation "Reference<n>" each, n from 1

    // 0, or the 1-based number of the line that rejects the template (-1 when the file cannot be read,
    // -2 without any section).
    int Parse(const char* path);
    // Parses text already read, for the same results.
    int ParseText(const std::string& text);
};

class CAddressTemplate {
public:
    // Parses the template and makes the target file (replacing it) with "アトリビュート", "個人データ" and
    // the selection tables. 0, or the database engine's error number (or -1 for a rejected template).
    int CreateDatabase(const char* templatePath, const char* targetPath);

private:
    int CreateAttributeTable(tv::dao::CDaoDatabase& db);
    int CreatePersonTable(tv::dao::CDaoDatabase& db);
    int CreateSelectionTables(tv::dao::CDaoDatabase& db);

    TemplateDefinition m_def;
};
