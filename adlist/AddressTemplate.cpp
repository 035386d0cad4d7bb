/*
 * Turns a template text into items and selection lists, then builds a database from them. The
 * parser works line by line: a section header closes the item before it, the key lines that follow
 * fill the newest item, and a rejected line ends the parse with its number. CreateDatabase keeps
 * the result in m_def, which the three table builders read, so parsing has to come first. The
 * builders run their engine calls through jetCall, which turns exceptions into error numbers, and
 * the first failure stops the rest.
 */
#include "adlist/AddressTemplate.h"

#include "adlist/AddressNames.h"
#include "platform/codepage/CodePage.h"
#include "platform/codepage/SjisCut.h"
#include "platform/os/Paths.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tv::dao;
using tv::cp::sj;
namespace fs = std::filesystem;

namespace {

// Both are negative so that they cannot be mistaken for the line numbers ParseText returns, which
// start at 1.
constexpr int kCannotRead = -1, kNoSection = -2;
// Jet's error number for "out of memory".
constexpr int kJetOutOfMemory = 7;

// The range a second byte may take in Shift-JIS. It overlaps ASCII from 0x40 up, so a byte such as
// '@' or ']' may be half of a character.
bool isTrail(unsigned char c) { return c >= 0x40 && c <= 0xFC && c != 0x7F; }

// The length in bytes of the character starting at i.
size_t charLength(const std::string& s, size_t i)
{
    // A lead byte at the very end, or one followed by a byte that is no trail byte, counts as one
    // byte. Scans therefore move on by at least one and never step past the end.
    return tv::cp::isLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size() &&
                   isTrail(static_cast<unsigned char>(s[i + 1]))
               ? 2
               : 1;
}

// Whether a single-byte character c occurs in s as a character of its own.
bool containsChar(const std::string& s, char c)
{
    // Stepping by character keeps a trail byte from matching: in 0x83 0x40 the second byte equals
    // '@' but is skipped.
    for (size_t i = 0; i < s.size(); i += charLength(s, i))
        if (s[i] == c)
            return true;
    return false;
}

bool isSpace(char c) { return c == ' '; }

std::string trimLeft(const std::string& s)
{
    size_t i = 0;
    while (i < s.size() && isSpace(s[i]))
        ++i;
    return s.substr(i);
}

std::string trimRight(std::string s)
{
    // Going back byte by byte cannot split a character, because a space (0x20) lies below the
    // trail byte range.
    while (!s.empty() && isSpace(s.back()))
        s.pop_back();
    return s;
}

// Tabs and quotes become spaces, a full-width space two spaces; the comment and the white space
// around the line go.
std::string normalise(const std::string& raw)
{
    const std::string wideSpace = sj("　");
    std::string out;
    for (size_t i = 0; i < raw.size();) {
        // Copying whole characters keeps trail bytes from being taken for one of the special
        // characters tested below.
        const size_t n = charLength(raw, i);
        if (n == 2 && raw.compare(i, 2, wideSpace) == 0) {
            out += "  ";
        } else if (n == 1 && (raw[i] == '\t' || raw[i] == '"')) {
            out.push_back(' ');
        } else if (n == 1 && raw[i] == ';') {
            // Quotes give no protection here: a ';' between them still starts the comment.
            // Trimming comes afterwards, so spaces in front of the comment go too.
            break;
        } else {
            out.append(raw, i, n);
        }
        i += n;
    }
    return trimRight(trimLeft(out));
}

bool sameKey(const std::string& a, const char* b)
{
    const std::string bs = b;
    if (a.size() != bs.size())
        return false;
    // Only a is lower-cased, so b has to be passed in lower case.
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != bs[i])
            return false;
    return true;
}

// Digits only, within 0..max, tested after each digit.
bool parseNumber(const std::string& value, int max, int& out)
{
    if (value.empty())
        return false;
    int n = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
        // Testing inside the loop keeps long digit strings from overflowing n. With max 255, "256"
        // goes 2, 25, 256 and fails at the third digit; out is left unchanged on failure.
        if (n > max)
            return false;
    }
    out = n;
    return true;
}

// The 0 for an unknown letter doubles as the validity test for "type=" in ParseText, so a new type
// needs a non-zero size here to be accepted.
int defaultSize(char type)
{
    switch (type) {
    case 'j':
        return 40;
    case 'k':
        return 12;
    case 'e':
        return 50;
    case 'n':
        return 30;
    case 't':
        return 20;
    case 'y':
        return 8;
    case 'h':
    case 'm':
    case 'f':
        return 128;
    default:
        return 0;
    }
}

// Runs one database call; 0 or the engine's error number.
template <typename F>
int jetCall(F&& call)
{
    try {
        call();
        return 0;
    } catch (CDaoException* e) {
        // The engine's own error code comes first, then the general m_scode. If both are 0,
        // kEngineError stands in, so that a failure is not reported as success.
        const int code = static_cast<int>(e->GetErrorCode() ? e->GetErrorCode() : e->m_scode);
        e->Delete();
        return code ? code : static_cast<int>(kEngineError);
    } catch (CMemoryException* e) {
        e->Delete();
        return kJetOutOfMemory;
    } catch (const std::bad_alloc&) {
        return kJetOutOfMemory;
    }
}

CDaoFieldInfo textField(const std::string& name, long size, short position)
{
    CDaoFieldInfo f;
    f.m_strName = name;
    f.m_nType = dbText;
    f.m_lSize = size;
    f.m_lAttributes = dbVariableField | dbUpdatableField;
    f.m_nOrdinalPosition = position;
    f.m_lCollatingOrder = dbSortJapanese;
    return f;
}

// For types of fixed length; textField makes the variable-length ones. The position is the
// column's place in the table, counted from 1 by the callers.
CDaoFieldInfo plainField(const std::string& name, short type, long size, short position)
{
    CDaoFieldInfo f;
    f.m_strName = name;
    f.m_nType = type;
    f.m_lSize = size;
    f.m_lAttributes = dbFixedField | dbUpdatableField;
    f.m_nOrdinalPosition = position;
    return f;
}

void addIndex(CDaoTableDef& td, const std::string& name, bool descending, bool primary)
{
    CDaoIndexFieldInfo field{name, descending};
    CDaoIndexInfo ix;
    ix.m_strName = name;
    // The index description only points at the local field, which must therefore live until
    // CreateIndex has returned. One flag makes an index primary, unique and required together; the
    // others allow duplicates.
    ix.m_pFieldInfos = &field;
    ix.m_nFields = 1;
    ix.m_bPrimary = primary;
    ix.m_bUnique = primary;
    ix.m_bRequired = primary;
    td.CreateIndex(ix);
}

// Adds one row through a table-type recordset; the new row is cancelled when a field or the update
// fails.
template <typename F>
void addRow(CDaoRecordset& rs, F&& fill)
{
    rs.AddNew();
    try {
        fill();
        rs.Update();
    } catch (...) {
        // A failing cancel is swallowed so that the first error, the one that explains the
        // failure, is what reaches jetCall.
        try {
            rs.CancelUpdate();
        } catch (CDaoException* e) {
            e->Delete();
        }
        throw;
    }
}

} // namespace

// ---- Parsing ----------------------------------------------------------------------------------------

int TemplateDefinition::Parse(const char* path)
{
    if (!path)
        return kCannotRead;
    std::ifstream in(tv::os::toFsPath(path), std::ios::binary);
    if (!in)
        return kCannotRead;
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file passes this test and ends as kNoSection in ParseText, not as unreadable.
    if (in.bad())
        return kCannotRead;
    return ParseText(text.str());
}

int TemplateDefinition::ParseText(const std::string& text)
{
    items.clear();
    lists.clear();
    // Finishes the current item: it needs a type; size 0 takes the type's; list values are cut to it.
    auto finish = [&]() -> bool {
        if (items.empty())
            return true;
        TemplateItem& item = items.back();
        if (!item.type)
            return false;
        if (item.size == 0)
            item.size = defaultSize(item.type);
        if (item.selection >= 0) {
            SelectionList& list = lists[static_cast<size_t>(item.selection)];
            list.size = item.size;
            for (std::string& v : list.values)
                TruncateSjisString(v, static_cast<size_t>(item.size));
        }
        return true;
    };

    std::istringstream lines(text);
    std::string raw;
    int number = 0;
    while (std::getline(lines, raw)) {
        ++number;
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        const std::string line = normalise(raw);
        if (line.empty())
            continue;
        if (line[0] == '[') {
            // The line ends in ']' (as a character of its own, after trimming).
            size_t last = 0;
            // Finds the start of the last character. Looking at the last byte alone would accept a
            // name whose final double-byte character ends in 0x5D, the code of ']'.
            for (size_t i = 0; i < line.size(); i += charLength(line, i))
                last = i;
            if (line[last] != ']' || last == 0)
                return number;
            const std::string name = trimLeft(line.substr(1, last - 1));
            // The length limit counts bytes, so 32 double-byte characters fill it; it equals the
            // width of the name column in CreateAttributeTable.
            if (name.empty() || name.size() > 64 || containsChar(name, ',') || containsChar(name, '@'))
                return number;
            for (const TemplateItem& item : items)
                if (item.name == name)
                    return number;
            // The previous item is checked only now, so if it lacks a type, the number returned is
            // that of this header line.
            if (!finish() || items.size() >= kMaxItems)
                return number;
            TemplateItem item;
            item.name = name;
            items.push_back(item);
            continue;
        }
        if (items.empty())
            return number;
        TemplateItem& item = items.back();
        // The key ends at the first space or '=', so "size = 20" gives the key "size" and, after
        // trimming, the value "20".
        const size_t keyEnd = line.find_first_of("= ");
        const std::string key = line.substr(0, keyEnd);
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            return number;
        const std::string value = trimLeft(line.substr(eq + 1));
        if (sameKey(key, "type")) {
            // The letter itself is compared with its case: "type=j" is accepted, "type=J" is not.
            if (value.size() != 1 || defaultSize(value[0]) == 0)
                return number;
            item.type = value[0];
        } else if (sameKey(key, "size")) {
            if (!parseNumber(value, 255, item.size))
                return number;
        } else if (sameKey(key, "ime")) {
            if (!parseNumber(value, 2, item.ime))
                return number;
        } else if (sameKey(key, "rule")) {
            if (!parseNumber(value, 2, item.rule))
                return number;
        } else if (sameKey(key, "key")) {
            if (!parseNumber(value, 2, item.key))
                return number;
        } else if (sameKey(key, "state")) {
            if (!parseNumber(value, 1, item.state))
                return number;
        } else if (sameKey(key, "sel")) {
            std::vector<std::string> values;
            std::string piece;
            auto take = [&] {
                // Blank pieces are dropped, so "a, ,b," yields just a and b.
                piece = trimRight(trimLeft(piece));
                if (!piece.empty())
                    values.push_back(piece);
                piece.clear();
            };
            for (size_t i = 0; i < value.size();) {
                const size_t n = charLength(value, i);
                if (n == 1 && value[i] == ',')
                    take();
                else
                    piece.append(value, i, n);
                i += n;
            }
            take();
            // This limit applies to the values as written, before finish cuts them to the item's
            // size.
            for (const std::string& v : values)
                if (v.size() >= 256)
                    return number;
            // An empty "sel=" is an error only while the item has no list yet; after an earlier
            // one with values it adds nothing.
            if (values.empty() && item.selection < 0)
                return number;
            // The first values create the list and later "sel" lines append to it. The item stores
            // an index because a pointer would dangle once lists grows. The size stays 0 until
            // finish sets it.
            if (item.selection < 0 && !values.empty()) {
                item.selection = static_cast<int>(lists.size());
                lists.push_back(SelectionList{item.name, item.name, 0, {}});
            }
            if (item.selection >= 0) {
                auto& list = lists[static_cast<size_t>(item.selection)].values;
                list.insert(list.end(), values.begin(), values.end());
            }
        } else {
            return number;
        }
    }
    if (items.empty())
        return kNoSection;
    // No header follows the last item, so it is finished here; a failure reports the last line
    // read.
    return finish() ? 0 : number;
}

// ---- Creating ---------------------------------------------------------------------------------------

int CAddressTemplate::CreateDatabase(const char* templatePath, const char* targetPath)
{
    if (!targetPath)
        return kCannotRead;
    // Positive results of CreateDatabase are engine error numbers, so a rejected line number
    // becomes -1. The old target is still untouched at this point, so a bad template does not cost
    // the existing file.
    if (int rc = m_def.Parse(templatePath))
        return rc > 0 ? -1 : rc;
    std::error_code ec;
    // The error is ignored: a target that does not exist is normal, and db.Create reports its own
    // failure.
    fs::remove(tv::os::toFsPath(targetPath), ec);
    CDaoDatabase db;
    int rc = jetCall([&] { db.Create(tv::os::toFsPath(targetPath), dbLangJapanese); });
    if (!rc)
        rc = CreateAttributeTable(db);
    if (!rc)
        rc = CreatePersonTable(db);
    // Comes last because its relations refer to the people table.
    if (!rc)
        rc = CreateSelectionTables(db);
    // Runs after a failure as well; its own result is dropped so that rc keeps the first error.
    jetCall([&] { db.Close(); });
    m_def = TemplateDefinition{};
    return rc;
}

int CAddressTemplate::CreateAttributeTable(CDaoDatabase& db)
{
    const AddressNames& n = AdNames();
    return jetCall([&] {
        {
            // The block ends the table definition's life before a recordset opens the same table.
            CDaoTableDef td(&db);
            td.Create(n.attributes, 0, n.attributes);
            td.CreateField(textField(sj("＠項目名"), 64, 1));
            td.CreateField(textField(sj("＠項目型"), 1, 2));
            td.CreateField(plainField(sj("＠有効"), dbBoolean, 1, 3));
            td.CreateField(plainField(sj("＠入力制御"), dbInteger, 2, 4));
            td.CreateField(plainField(sj("＠日本語変換"), dbInteger, 2, 5));
            td.Append();
        }
        CDaoRecordset rs(&db);
        rs.Open(dbOpenTable, n.attributes);
        for (const TemplateItem& item : m_def.items)
            addRow(rs, [&] {
                rs.SetFieldValue(sj("＠項目名"), Value(item.name));
                rs.SetFieldValue(sj("＠項目型"), Value(std::string(1, item.type)));
                rs.SetFieldValue(sj("＠有効"), Value(item.state != 0));
                // The casts match the dbInteger columns; the parser has limited both values to
                // 0..2.
                rs.SetFieldValue(sj("＠入力制御"), Value(static_cast<std::int16_t>(item.rule)));
                rs.SetFieldValue(sj("＠日本語変換"), Value(static_cast<std::int16_t>(item.ime)));
            });
    });
}

int CAddressTemplate::CreatePersonTable(CDaoDatabase& db)
{
    const AddressNames& n = AdNames();
    return jetCall([&] {
        CDaoTableDef td(&db);
        td.Create(n.people, 0, n.people);
        CDaoFieldInfo recNo = plainField(n.recNo, dbLong, 4, 1);
        // Replaces the attributes set by plainField: the engine numbers the records itself, so the
        // column is not updatable.
        recNo.m_lAttributes = dbFixedField | dbAutoIncrField;
        recNo.m_bRequired = true;
        td.CreateField(recNo);
        addIndex(td, n.recNo, false, true);
        for (const std::string* date : {&n.registered, &n.updated}) {
            // The loop runs over pointers, so comparing addresses tells the two columns apart:
            // registered takes position 2, updated 3.
            CDaoFieldInfo f = plainField(*date, dbDate, 8, static_cast<short>(date == &n.registered ? 2 : 3));
            f.m_strDefaultValue = "Date()+Time()";
            td.CreateField(f);
        }
        addIndex(td, n.updated, true, false);
        short position = 4;
        for (const TemplateItem& item : m_def.items) {
            // Template fields follow the three fixed columns, so the first gets position 4, the
            // second 5. A key of 1 adds an ascending index, 2 a descending one.
            td.CreateField(textField(item.name, item.size, position++));
            if (item.key != 0)
                addIndex(td, item.name, item.key == 2, false);
        }
        // Columns and indexes are collected in the definition first; this call adds the finished
        // table to the database.
        td.Append();
    });
}

int CAddressTemplate::CreateSelectionTables(CDaoDatabase& db)
{
    const AddressNames& n = AdNames();
    return jetCall([&] {
        for (const SelectionList& list : m_def.lists) {
            {
                CDaoTableDef td(&db);
                td.Create(list.table, 0, list.table);
                td.CreateField(textField(list.field, list.size, 1));
                td.Append();
            }
            CDaoRecordset rs(&db);
            rs.Open(dbOpenTable, list.table);
            for (const std::string& v : list.values)
                addRow(rs, [&] { rs.SetFieldValue(list.field, Value(v)); });
        }
        // A second pass, so that every selection table exists and its recordset is gone before
        // relations are made. The numbers follow the order of the lists: Reference1, Reference2
        // and so on.
        int number = 1;
        for (const SelectionList& list : m_def.lists) {
            CDaoRelationFieldInfo field{list.field, list.field};
            // With dbRelationDontEnforce the engine records the link but does not refuse people
            // whose value is not in the list.
            CDaoRelationInfo rel{
                "Reference" + std::to_string(number++), list.table, n.people, dbRelationDontEnforce, &field, 1};
            db.CreateRelation(rel);
        }
    });
}
