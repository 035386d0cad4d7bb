/*
 * Gives each test a newly created document wrapped at 76 columns, which it fills through a file in
 * its temporary folder and reads back by paragraph or by display line.
 */
#pragma once
// A document over a temporary folder, with helpers to fill it and read it back as text.

#include "editor/VelEditDoc.h"
#include "tests/support/TestEnv.h"

#include <string>
#include <vector>

class DocTest : public tv::test::TavrelTest {
protected:
    // The document holds this struct's address, so wrap must stay declared before doc: it is then
    // destroyed after it.
    VelWrapSettings wrap{};
    CVelEditDoc doc{0, &wrap};

    void SetUp() override
    {
        TavrelTest::SetUp();
        wrap.wrapWidth = 76;
        wrap.tabWidth = 8;
        doc.Create();
    }
    std::string Path(const char* name) const { return (root() / name).string(); }
    // Loads bytes as Shift-JIS; returns the load result.
    int LoadBytes(const std::string& bytes, int inPlace = 0, int* style = nullptr, int* endMark = nullptr)
    {
        tv::test::writeFile(root() / "in.txt", bytes);
        int code = 0, bom = 0, s = 0, e = 0;
        // Style and end mark go to locals unless the caller passes pointers; the code and bom
        // results are dropped.
        return doc.Load(Path("in.txt"), code, style ? style : &s, endMark ? endMark : &e, &bom, inPlace, 0, nullptr);
    }
    std::vector<std::string> Paras() const
    {
        std::vector<std::string> out;
        for (CVelParaNode* p = doc.Paras()->Head(); p != nullptr; p = p->next)
            out.emplace_back(p->text.Text(), static_cast<size_t>(p->text.Length()));
        return out;
    }
    VelLineRecord LineOf(VelParaPos pos, int* column)
    {
        const VelDisplayPos at = doc.DisplayPosOf(pos);
        VelLineRecord rec;
        doc.LineRecordOf(at, rec);
        *column = at.column;
        return rec;
    }
};
