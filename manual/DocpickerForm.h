#pragma once
// The manual viewer's window: the category list and the manual list of the catalogue, a preview of
// the selected manual, the read-aloud panel, and in folder-selection mode a drive list and a folder
// list for browsing any folder. Everything the user hears goes through the speech automation
// object the window owns.

#include "manual/Catalogue.h"
#include "manual/SentenceReader.h"
#include "platform/speech/SpeechAutomation.h"

#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QListWidget;
class QMenu;
class QTextEdit;
class QTimer;
class QToolButton;
class QTreeView;

namespace tv::manual {

class DocpickerForm : public QWidget, private SentenceReader::Host {
public:
    explicit DocpickerForm(std::unique_ptr<tv::SpeechAutomation> speech, QWidget* parent = nullptr);
    ~DocpickerForm() override;

    // Panel buttons: start, stop, back about 100 characters, previous sentence, next sentence,
    // forward by lines, and one without action.
    enum PanelButton { Start, Stop, Rewind, Previous, Next, SkipForward, Spare, PanelButtonCount };

    bool folderSelection() const { return m_folderSelection; }
    void toggleFolderSelection();
    // The preview's font size in points.
    double previewPointSize() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // SentenceReader::Host
    void showSelection(int start, int length) override;
    void runPendingEvents() override;
    void readingChanged(bool reading) override;

    void buildWidgets();
    void buildLayout();
    void applyLayout();
    void fillCategories();

    bool pointFileList(const QString& folder);
    QString selectedManualPath() const;
    void setCaptionsActive(bool categoryActive, bool fileActive);

    void onListFocus(QListWidget* list);
    void onCategoryChanged();
    void onFileChanged();
    bool onListKeyPress(QListWidget* list, QKeyEvent* event);
    void onListKeyRelease(QListWidget* list, QKeyEvent* event);
    void openSelectedManual();
    void showPopup(const QPoint& globalPos);
    void onEscape();
    void onPreviewTimer();
    void onPanelPressed(int index);
    void startReading();
    void zoom(bool enlarge);
    void setPreviewPointSize(double points);

    void onDriveChanged();
    void openFolder(const QString& path);

    std::unique_ptr<tv::SpeechAutomation> m_speech;
    SentenceReader m_reader;
    Catalogue m_catalogue;

    // Window state.
    int m_listMode = 0; // 0: the category list had the focus last, 1: the manual list
    QString m_pendingWrapWord;
    bool m_categoryMouseDown = false;
    bool m_fileMouseDown = false;
    bool m_folderSelection = false;
    bool m_panelButtonDown = false;
    bool m_closing = false;
    bool m_closeAfterReading = false;
    bool m_speechApiLoaded = false; // the text window of a manual speaks through Tavrel's speech module
    QString m_fileFolder;           // the folder the manual list shows
    std::vector<ManualFile> m_files;

    QLabel* m_labelMain = nullptr;
    QLabel* m_labelSub = nullptr;
    QListWidget* m_listName = nullptr;
    QListWidget* m_listFile = nullptr;
    QTextEdit* m_preview = nullptr;
    QWidget* m_panel = nullptr;
    std::array<QToolButton*, PanelButtonCount> m_buttons{};
    QLabel* m_title = nullptr;
    QLabel* m_zoom = nullptr;
    QComboBox* m_drive = nullptr;
    QTreeView* m_folders = nullptr;
    QFileSystemModel* m_folderModel = nullptr;
    QMenu* m_popup = nullptr;
    QAction* m_enableAction = nullptr;
    QAction* m_openAction = nullptr;
    QTimer* m_previewTimer = nullptr;
};

// The window's start: with a speech object, the window (shown by the caller); without one, the
// message that the screen reader is required, and null.
std::unique_ptr<DocpickerForm> startDocpicker(std::unique_ptr<tv::SpeechAutomation> speech);

} // namespace tv::manual
