#pragma once
// The address database's table and field names as code page 932 strings.

#include <string>

struct AddressNames {
    std::string people, access, groups, members, shortcuts, attributes;
    std::string recNo, registered, updated, yomi, name, mail, note1, note2, note3;
    std::string accessDate, groupNo, groupName, shortcutNo;
    std::string labelYomi, labelName, memo1, memo2, memo3;
};

const AddressNames& AdNames();
