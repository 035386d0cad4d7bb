/*
 * Shows manual categories, the files of the chosen folder and a preview that can be read aloud. A
 * new category refills the file list through pointFileList; a key release or a mouse selection
 * starts a short timer, whose handler loads the file into preview and reader. m_fileFolder and
 * m_files describe the rows of the file list and change together. The reader's text has CRLF line
 * ends, so positions are converted on the way to and from the preview. Focus changes and the popup
 * menu switch between TakeOverReading and HandBackReading.
 */
#include "manual/DocpickerForm.h"

#include "editor/TextReadWindow.h"

#include "manual/ListKeys.h"
#include "manual/ManualText.h"
#include "platform/codepage/CodePage.h"
#include "platform/fonts/Fonts.h"
#include "platform/ui/Placement.h"
#include "platform/ui/SysColors.h"
#include "shared/SpeechApi.h"

#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScreen>
#include <QStorageInfo>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace tv::manual {

namespace {

// Sees the application's events before their receivers do.
class KeyPreview : public QObject {
public:
    // The handler's result becomes the filter's result: true swallows the event, false lets it go
    // on to its receiver.
    KeyPreview(QObject* parent, std::function<bool(QObject*, QEvent*)> handle)
            : QObject(parent), m_handle(std::move(handle))
    {}
    bool eventFilter(QObject* watched, QEvent* event) override { return m_handle(watched, event); }

private:
    std::function<bool(QObject*, QEvent*)> m_handle;
};

const QString kWindowTitle = QStringLiteral("OnLineManual Rovena");
constexpr int kPreviewDelayMs = 30;
constexpr double kMinListPoints = 12;
constexpr double kMinPreviewPoints = 8;
constexpr double kZoomStep = 1.2;
constexpr int kCharsPerLine = 41;
// Minimum window sizes in twips: list mode and folder-selection mode.
constexpr QSize kListModeMin(4000, 4000);
constexpr QSize kFolderModeMin(6000, 5000);

QString marked(const QString& text) { return text + QChar(tv::kPhraseBreak); }

QColor sysColor(int index) { return tv::ui::toQColor(tv::ui::sysColor(index)); }

// Labels paint with Window and WindowText, text views with Base and Text; setting both pairs
// serves both kinds. Without autoFillBackground a label would not paint its background.
void setColors(QWidget* w, int background, int text)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Window, sysColor(background));
    p.setColor(QPalette::WindowText, sysColor(text));
    p.setColor(QPalette::Base, sysColor(background));
    p.setColor(QPalette::Text, sysColor(text));
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

// A twip is 1/1440 inch: 4000 twips at 96 dpi are 4000 * 96 / 1440 = 266 pixels, rounded down.
int twipsToPixels(int twips, int dpi) { return twips * dpi / 1440; }

struct PanelSpec {
    const char16_t* symbol;
    const char16_t* name;
};
// Symbols and accessible names of the panel buttons, in PanelButton order.
constexpr PanelSpec kPanel[] = {
    {u"▶", u"読み上げ開始"}, {u"■", u"読み上げ停止"}, {u"◀◀", u"少し戻る"},         {u"◀", u"前の文"},
    {u"▷", u"次の文"},       {u"▶▶", u"少し進む"},    {u"・", u"テキスト読み上げ"},
};

} // namespace

namespace {
// The form as a window of its own for assistive technology (a plain widget would be a filler).
QAccessibleInterface* formAsWindow(const QString&, QObject* object)
{
    // Null for other objects lets Qt go on to its other factories, so child widgets keep their
    // normal accessibility.
    auto* form = dynamic_cast<DocpickerForm*>(object);
    return form && form->isWindow() ? new QAccessibleWidget(form, QAccessible::Window) : nullptr;
}
} // namespace

// m_reader is built from *m_speech, so the speech object must be in place before it.
DocpickerForm::DocpickerForm(std::unique_ptr<tv::SpeechAutomation> speech, QWidget* parent)
        : QWidget(parent), m_speech(std::move(speech)), m_reader(*m_speech, *this)
{
    // The static initializer runs once per process, so further forms do not install the factory
    // again.
    static const bool installed = (QAccessible::installFactory(formAsWindow), true);
    (void)installed;
    setWindowTitle(kWindowTitle);
    buildWidgets();
    buildLayout();

    // The catalogue: the other-manuals folder first, then the categories.
    m_catalogue = loadCatalogue();
    // Selecting the first category in fillCategories replaces this list, except when that folder
    // cannot be read; then these files stay.
    pointFileList(m_catalogue.otherManualsFolder);
    fillCategories();

    // Fonts: both lists at least 12 points, the preview as large as the lists.
    QFont listFont = tv::fonts::createFont(tv::cp::sj("ＭＳ Ｐゴシック"), 120, 700);
    // The window frame's height in points. 40 pixels at 96 dpi are 30 points, which gives a list
    // font of 18; with no measurable frame the result is 0 and the minimum of 12 applies.
    const double frame = (frameGeometry().height() - geometry().height()) * 72.0 / std::max(1, logicalDpiY());
    listFont.setPointSizeF(std::max(kMinListPoints, frame * 0.6));
    m_listName->setFont(listFont);
    m_listFile->setFont(listFont);
    QFont previewFont = tv::fonts::createFont(tv::cp::sj("ＭＳ ゴシック"), 120);
    m_preview->setFont(previewFont);
    // Must follow setFont, which would otherwise replace the size; the wrap width is derived from
    // it as well.
    setPreviewPointSize(listFont.pointSizeF());

    m_speech->TakeOverReading();
    if (const QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        // The wanted size is first cut to the screen and then raised to the layout's minimum, so
        // on a very small screen the minimum wins.
        const QSize least = QSize(720, 640).boundedTo(available.size()).expandedTo(minimumSizeHint());
        const QRect placed = tv::ui::readingPlacement(available, QRect(), least);
        move(placed.topLeft());
        resize(placed.size());
    }
    m_listName->setFocus();
}

DocpickerForm::~DocpickerForm()
{
    // Speech is released here just when openSelectedManual has loaded it.
    if (m_speechApiLoaded)
        FreeSpeechApi();
}

void DocpickerForm::buildWidgets()
{
    m_labelMain = new QLabel(QStringLiteral(u" マニュアルの種類"), this);
    m_labelSub = new QLabel(QStringLiteral(u" マニュアル一覧"), this);
    for (QLabel* l : {m_labelMain, m_labelSub}) {
        l->setFont(tv::fonts::createFont(tv::cp::sj("ＭＳ Ｐゴシック"), 90, 700));
        // A QLabel has no click signal; eventFilter turns a press on it into focus for its list.
        l->installEventFilter(this);
    }

    m_listName = new QListWidget(this);
    m_listName->setObjectName(QStringLiteral("ListName"));
    m_listName->setAccessibleName(m_labelMain->text().trimmed());
    m_listFile = new QListWidget(this);
    m_listFile->setObjectName(QStringLiteral("ListFile"));
    m_listFile->setAccessibleName(m_labelSub->text().trimmed());
    for (QListWidget* list : {m_listName, m_listFile}) {
        list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
        list->installEventFilter(this);
        // Keys and focus changes reach the list itself, mouse events its viewport, so both are
        // watched.
        list->viewport()->installEventFilter(this);
    }
    setTabOrder(m_listName, m_listFile);
    connect(m_listName, &QListWidget::currentRowChanged, this, [this] { onCategoryChanged(); });
    connect(m_listFile, &QListWidget::currentRowChanged, this, [this] { onFileChanged(); });
    connect(m_listFile, &QListWidget::doubleClicked, this, [this] { openSelectedManual(); });

    m_preview = new QTextEdit(this);
    m_preview->setObjectName(QStringLiteral("Text1"));
    m_preview->setAccessibleName(QStringLiteral(u"マニュアルの内容"));
    m_preview->setReadOnly(true);
    m_preview->setAcceptRichText(false);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // The width comes from setPreviewPointSize, so the characters per line do not depend on the
    // window's width.
    m_preview->setLineWrapMode(QTextEdit::FixedPixelWidth);
    setColors(m_preview, tv::ui::COLOR_INFOBK, tv::ui::COLOR_INFOTEXT);
    m_preview->installEventFilter(this);
    m_preview->viewport()->installEventFilter(this);

    m_panel = new QWidget(this);
    m_panel->setToolTip(QStringLiteral(u"テキスト読み上げ"));
    m_panel->installEventFilter(this);
    auto* panelLayout = new QHBoxLayout(m_panel);
    panelLayout->setContentsMargins(2, 2, 2, 2);
    panelLayout->setSpacing(1);
    for (int i = 0; i < PanelButtonCount; ++i) {
        auto* b = new QToolButton(m_panel);
        b->setObjectName(QStringLiteral("ImageX%1").arg(i));
        b->setText(QString::fromUtf16(kPanel[i].symbol));
        b->setAccessibleName(QString::fromUtf16(kPanel[i].name));
        b->setToolTip(b->accessibleName());
        // Acts when the button goes down, not on the click. The release clears the flag that
        // onPanelPressed uses to refuse a second press.
        connect(b, &QToolButton::pressed, this, [this, i] { onPanelPressed(i); });
        connect(b, &QToolButton::released, this, [this] { m_panelButtonDown = false; });
        panelLayout->addWidget(b);
        m_buttons[size_t(i)] = b;
    }

    m_title = new QLabel(kWindowTitle, this);
    m_title->setToolTip(QStringLiteral(u"文字の拡大／縮小"));
    m_title->setFont(tv::fonts::createFont(tv::cp::sj("ＭＳ Ｐゴシック"), 120));
    m_zoom = new QLabel(QStringLiteral(u"±"), this);
    m_zoom->setObjectName(QStringLiteral("Image2"));
    m_zoom->setToolTip(QStringLiteral(u"文字の拡大／縮小"));
    m_zoom->setFixedSize(22, 21);
    m_zoom->setAlignment(Qt::AlignCenter);
    m_zoom->setFrameShape(QFrame::Panel);
    m_zoom->installEventFilter(this);

    m_drive = new QComboBox(this);
    m_drive->setObjectName(QStringLiteral("Drive1"));
    m_drive->setToolTip(QStringLiteral(u"ドライブを変更します"));
    m_drive->setAccessibleName(m_drive->toolTip());
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady())
            m_drive->addItem(volume.rootPath());
    }
    m_drive->installEventFilter(this);
    // Connected after the filling: the first item added becomes current and would call
    // onDriveChanged before the folder model and tree exist.
    connect(m_drive, &QComboBox::currentIndexChanged, this, [this] { onDriveChanged(); });

    m_folderModel = new QFileSystemModel(this);
    m_folderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    m_folderModel->setRootPath(QDir::rootPath());
    m_folders = new QTreeView(this);
    m_folders->setObjectName(QStringLiteral("Dir1"));
    m_folders->setToolTip(QStringLiteral(u"フォルダを変更します"));
    m_folders->setAccessibleName(m_folders->toolTip());
    m_folders->setModel(m_folderModel);
    for (int column = 1; column < m_folderModel->columnCount(); ++column)
        m_folders->hideColumn(column);
    m_folders->setHeaderHidden(true);
    m_folders->setFont(tv::fonts::createFont(tv::cp::sj("ＭＳ Ｐゴシック"), 98));
    m_folders->installEventFilter(this);
    connect(m_folders, &QTreeView::activated, this,
            [this](const QModelIndex& index) { openFolder(m_folderModel->filePath(index)); });

    m_popup = new QMenu(QStringLiteral(u"ポップアップ"), this);
    m_enableAction = m_popup->addAction(QStringLiteral(u"フォルダの選択を有効にする(&E)"));
    m_openAction = m_popup->addAction(QStringLiteral(u"クイロで開く(&O)"));
    m_popup->addSeparator();
    QAction* exitAction = m_popup->addAction(QStringLiteral(u"終了(&X)"));
    connect(m_enableAction, &QAction::triggered, this, [this] { toggleFolderSelection(); });
    connect(m_openAction, &QAction::triggered, this, [] {
        if (QWidget* focus = QApplication::focusWidget()) {
            // Takes the same path as the Enter key, through the focused control's own key
            // handling. The events are posted, so they are handled after this handler has
            // returned. The release belongs to it, since the lists react to that too.
            QCoreApplication::postEvent(focus, new QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier));
            QCoreApplication::postEvent(focus, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier));
        }
    });
    connect(exitAction, &QAction::triggered, this, [this] { close(); });

    m_previewTimer = new QTimer(this);
    // Starting a running timer restarts it, so quick steps through the list load just the file
    // where the user stops.
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(kPreviewDelayMs);
    connect(m_previewTimer, &QTimer::timeout, this, [this] { onPreviewTimer(); });

    // Esc: the window sees it before the focused control, whether or not the window is active (a
    // screen reader may hold the activation for a moment).
    qApp->installEventFilter(new KeyPreview(this, [this](QObject* watched, QEvent* event) {
        // An application filter also sees events of objects that are no widgets, so this type test
        // must come before the cast below.
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !isVisible())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        // The window must be this one, so a menu or message box keeps its own Esc.
        if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier ||
            static_cast<QWidget*>(watched)->window() != this)
            return false;
        onEscape();
        return true;
    }));
}

void DocpickerForm::buildLayout()
{
    auto* folderColumn = new QVBoxLayout;
    folderColumn->addWidget(m_drive);
    folderColumn->addWidget(m_folders, 1);

    // The two lists share the width, 40 % for the categories.
    auto* lists = new QGridLayout;
    lists->setHorizontalSpacing(4);
    lists->addWidget(m_labelMain, 0, 0);
    lists->addWidget(m_labelSub, 0, 1);
    lists->addWidget(m_listName, 1, 0);
    lists->addWidget(m_listFile, 1, 1);
    lists->setColumnStretch(0, 4);
    lists->setColumnStretch(1, 6);

    auto* main = new QVBoxLayout;
    main->addLayout(lists, 1);
    main->addWidget(m_preview, 1);

    auto* top = new QHBoxLayout;
    top->addLayout(folderColumn);
    top->addLayout(main, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_panel);
    bottom->addSpacing(4);
    bottom->addWidget(m_title, 1);
    bottom->addWidget(m_zoom);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(3, 3, 3, 3);
    root->addLayout(top, 1);
    root->addLayout(bottom);
    // Needs all widgets in place; it sets visibility, title and minimum size for the starting
    // mode.
    applyLayout();
}

// Can be repeated freely, as it sets the same values for the same mode. Running on a resize also
// brings the minimum size up to date after a change of resolution.
void DocpickerForm::applyLayout()
{
    const bool folders = m_folderSelection;
    m_labelMain->setVisible(!folders);
    m_labelSub->setVisible(!folders);
    m_drive->setVisible(folders);
    m_folders->setVisible(folders);
    m_title->setText(folders ? QStringLiteral(" Text-File Rovena Mode ") : kWindowTitle);
    const QSize twips = folders ? kFolderModeMin : kListModeMin;
    setMinimumSize(twipsToPixels(twips.width(), logicalDpiX()), twipsToPixels(twips.height(), logicalDpiY()));
    // Zooming below 8 points in list mode therefore lasts until the next resize or mode change.
    // Folder mode has no lower limit here.
    if (!folders && previewPointSize() < kMinPreviewPoints)
        setPreviewPointSize(kMinPreviewPoints);
}

void DocpickerForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyLayout();
}

void DocpickerForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The window never stays minimized.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        QTimer::singleShot(0, this, [this] { showNormal(); });
}

void DocpickerForm::toggleFolderSelection()
{
    m_folderSelection = !m_folderSelection;
    m_enableAction->setText(m_folderSelection ? QStringLiteral(u"フォルダの選択を無効にする(&E)")
                                              : QStringLiteral(u"フォルダの選択を有効にする(&E)"));
    // Shows the current folder in the tree. The file list and preview stay, because openFolder
    // finds the path unchanged.
    if (m_folderSelection)
        openFolder(m_fileFolder);
    applyLayout();
    update();
}

double DocpickerForm::previewPointSize() const { return m_preview->font().pointSizeF(); }

// Font and wrap width must change together to keep the line length. A full-width character is as
// wide as the point size, so 12 points at 96 dpi give 12 * 41 * 96 / 72 = 656 pixels.
void DocpickerForm::setPreviewPointSize(double points)
{
    QFont f = m_preview->font();
    f.setPointSizeF(points);
    m_preview->setFont(f);
    // 41 full-width characters a line.
    m_preview->setLineWrapColumnOrWidth(int(points * kCharsPerLine * logicalDpiX() / 72.0));
}

void DocpickerForm::zoom(bool enlarge)
{
    const double size = previewPointSize();
    // The two steps undo each other: 12 points become 14.4 and then 12 again.
    setPreviewPointSize(enlarge ? size * kZoomStep : size / kZoomStep);
}

void DocpickerForm::fillCategories()
{
    // Silent while clearing and filling. Selecting row 0 after the unblock then calls
    // onCategoryChanged once, with the rows complete.
    QSignalBlocker block(m_listName);
    m_listName->clear();
    for (const Category& c : m_catalogue.categories)
        m_listName->addItem(c.caption);
    block.unblock();
    m_listName->setCurrentRow(0);
}

bool DocpickerForm::pointFileList(const QString& folder)
{
    // Read before anything is changed: for an unreadable folder the function returns false and the
    // old list, folder and rows stay valid together.
    auto files = listManuals(folder);
    if (!files)
        return false;
    m_fileFolder = folder;
    m_files = std::move(*files);
    // Selecting the first row below is silent, so onFileChanged does not run and the preview is
    // left to the callers and the timer.
    const QSignalBlocker block(m_listFile);
    m_listFile->clear();
    for (const ManualFile& f : m_files)
        m_listFile->addItem(f.display);
    if (m_listFile->count() > 0)
        m_listFile->setCurrentRow(0);
    return true;
}

QString DocpickerForm::selectedManualPath() const
{
    const int row = m_listFile->currentRow();
    // An empty path stands for no selection; openSelectedManual and onPreviewTimer both rely on
    // that.
    if (row < 0 || size_t(row) >= m_files.size())
        return {};
    return fullPath(m_fileFolder, m_files[size_t(row)].fileName);
}

void DocpickerForm::setCaptionsActive(bool categoryActive, bool fileActive)
{
    using namespace tv::ui;
    setColors(m_labelMain, categoryActive ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION,
              categoryActive ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT);
    setColors(m_labelSub, fileActive ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION,
              fileActive ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT);
}

void DocpickerForm::onListFocus(QListWidget* list)
{
    const bool categories = list == m_listName;
    setCaptionsActive(categories, !categories);
    // Remembered for onEscape and onPreviewTimer, which behave differently for the two lists.
    m_listMode = categories ? 0 : 1;
    if (categories) {
        // Folder selection may have pointed the file list elsewhere; coming back to the categories
        // restores the folder of the selected one.
        const int row = m_listName->currentRow();
        if (row >= 0 && size_t(row) < m_catalogue.categories.size() &&
            m_fileFolder != m_catalogue.categories[size_t(row)].folder)
            pointFileList(m_catalogue.categories[size_t(row)].folder);
    }
    m_speech->StopUtterance();
    m_speech->Speak(marked(categories ? QStringLiteral(u"メニュー") : QStringLiteral(u"サブメニュー")));
    if (list->count() > 0 && list->currentItem())
        m_speech->Speak(list->currentItem()->text());
    // Entering the file list shows and speaks its current file without waiting for a key.
    if (!categories)
        m_previewTimer->start();
}

void DocpickerForm::onCategoryChanged()
{
    const int row = m_listName->currentRow();
    if (row < 0 || size_t(row) >= m_catalogue.categories.size())
        return;
    m_speech->StopUtterance();
    const QString& folder = m_catalogue.categories[size_t(row)].folder;
    // In folder mode the drive box and the tree follow the category too.
    if (m_folderSelection)
        openFolder(folder);
    pointFileList(folder);
    // Speaks for mouse selections alone. A selection by key is spoken by onListKeyRelease and
    // would otherwise be heard twice.
    if (m_categoryMouseDown)
        m_speech->Speak(marked(m_listName->currentItem()->text()));
}

void DocpickerForm::onFileChanged()
{
    // Silences the previous item on any change of row, even when the new one is spoken later on
    // key release.
    m_speech->StopUtterance();
    if (m_fileMouseDown && m_listFile->currentItem()) {
        m_previewTimer->start();
        m_speech->Speak(marked(m_listFile->currentItem()->text()));
    }
}

// True swallows the key, false leaves it to the list's own handling, as for the arrow keys inside
// the list.
bool DocpickerForm::onListKeyPress(QListWidget* list, QKeyEvent* event)
{
    // Drops the word of an earlier wrap, so that the release of this key does not speak it.
    m_pendingWrapWord.clear();
    if (list == m_listFile && event->key() == Qt::Key_Menu) {
        showPopup(list->mapToGlobal(list->visualItemRect(list->currentItem()).center()));
        return true;
    }
    int key = event->key();
    // A full-width space arrives as text and counts as Space. Enter carries a control character
    // and the arrows no text, so neither is caught by the printable test below.
    if (event->text() == QStringLiteral(u"　"))
        key = Qt::Key_Space;
    else if (!event->text().isEmpty() && event->text()[0].isPrint() && key != Qt::Key_Space)
        return true; // no type-ahead search
    if (list->count() == 0)
        return false;
    const int row = list->currentRow();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Enter leads from the categories into the files, and from a file to opening it.
        if (list == m_listName)
            m_listFile->setFocus();
        else
            openSelectedManual();
        return true;
    }
    // A negative row means that there is no wrap. Asked before the moves below, which would simply
    // stop at the end of the list. The word waits for the key's release.
    if (const Wrap wrap = wrapOnKeyDown(key, row, list->count()); wrap.row >= 0) {
        list->setCurrentRow(wrap.row);
        m_pendingWrapWord = wrap.word;
        return true;
    }
    // A list of one column: Right and Space move down, Left moves up.
    if (key == Qt::Key_Space || key == Qt::Key_Right) {
        // In a list of five, row 4 stays 4; with no current row, -1 becomes 0 and selects the
        // first item.
        list->setCurrentRow(std::min(row + 1, list->count() - 1));
        return true;
    }
    if (key == Qt::Key_Left) {
        list->setCurrentRow(std::max(row - 1, 0));
        return true;
    }
    return false;
}

// Speaking waits for the release. eventFilter leaves out auto-repeated releases, so a held arrow
// key passes over many rows in silence and the final one is spoken and previewed.
void DocpickerForm::onListKeyRelease(QListWidget* list, QKeyEvent* event)
{
    m_previewTimer->start();
    if (list->count() == 0 || !list->currentItem())
        return;
    const int key = event->text() == QStringLiteral(u"　") ? int(Qt::Key_Space) : event->key();
    // The rows of the file list hold names that pointFileList took already cut, so they are used
    // unchanged.
    const QString item = list == m_listName ? txtCut(list->currentItem()->text()) : list->currentItem()->text();
    const QStringList texts = keyUpSpeech(key, list->currentRow(), list->count(), m_pendingWrapWord, item);
    // Returns before StopUtterance, so a key without text of its own does not interrupt what is
    // being spoken.
    if (texts.isEmpty())
        return;
    m_speech->StopUtterance();
    for (const QString& t : texts)
        m_speech->Speak(t);
}

void DocpickerForm::openSelectedManual()
{
    const QString path = selectedManualPath();
    if (path.isEmpty()) {
        m_speech->StopUtterance();
        m_speech->Speak(QStringLiteral(u"スペースキーでマニュアルを選んで、エンターキーを押してください") +
                        QChar(tv::kTextEnd));
        m_speech->WaitUtterance();
        return;
    }
    if (editorAvailable(m_catalogue.editorPath)) {
        openManual(m_catalogue.editorPath, path);
        return;
    }
    // Without the editor: Tavrel's own speaking text window, read aloud through Tavrel's voice.
    const ManualLoad load = loadManual(path);
    if (load.result != ManualLoad::Result::Text) {
        m_speech->StopUtterance();
        m_speech->Speak(QStringLiteral(u"マニュアルを開けませんでした") + QChar(tv::kTextEnd));
        return;
    }
    // A clear lowest bit counts as success and makes the destructor free the speech API. After a
    // failure the next opening tries again.
    if (!m_speechApiLoaded)
        m_speechApiLoaded = (LoadSpeechApi() & 1) == 0;
    m_speech->StopUtterance();
    tv::edit::openTextReader(this, QFileInfo(path).completeBaseName(), load.text);
}

void DocpickerForm::showPopup(const QPoint& globalPos)
{
    m_speech->HandBackReading();
    m_openAction->setEnabled(m_listFile->currentRow() >= 0);
    // exec returns when the menu has closed, so reading is handed back for exactly the time it is
    // open.
    m_popup->exec(globalPos);
    m_speech->TakeOverReading();
}

// Goes back one step: from the files to the categories, and from the categories out of the window.
void DocpickerForm::onEscape()
{
    // The window's focus child counts as well as the mode: while the window is inactive the category
    // list takes the focus without its focus event, which would set the mode.
    if (m_listMode == 0 || focusWidget() == m_listName)
        close();
    else
        m_listName->setFocus();
}

void DocpickerForm::onPreviewTimer()
{
    m_previewTimer->stop();
    // Stops a running reading before the text is replaced, since its positions belong to the old
    // text.
    m_reader.abort();
    if (m_listFile->count() == 0) {
        // An empty manual list says so, in the preview and, on entering the list, aloud.
        m_preview->setPlainText(QStringLiteral(u"マニュアルがありません"));
        m_reader.setText({});
        if (m_listMode == 1)
            m_speech->Speak(m_preview->toPlainText());
        return;
    }
    const QString path = selectedManualPath();
    // Also ends here without a selection, because the empty path is no manual path.
    if (!isManualPath(path))
        return;
    const ManualLoad load = loadManual(path);
    switch (load.result) {
    case ManualLoad::Result::Unreadable:
        return;
    case ManualLoad::Result::TooLarge:
        m_preview->setPlainText(QStringLiteral(u"サイズが大きすぎて表示できません"));
        // The reader gets the message as well, so the panel buttons read what the preview shows.
        m_reader.setText(toCrLf(m_preview->toPlainText()));
        break;
    case ManualLoad::Result::Text:
        m_preview->setPlainText(load.text);
        m_reader.setText(toCrLf(load.text));
        // The opening lines are spoken while the user is in the file list; moving through the
        // categories updates the preview silently.
        if (m_listMode == 1) {
            if (const QString lines = firstTwoLines(m_reader.text()); !lines.isEmpty())
                m_speech->Speak(lines);
        }
        break;
    }
    // Puts the caret at the top, which is where startReading begins unless the user moves it.
    showSelection(0, 0);
}

void DocpickerForm::onPanelPressed(int index)
{
    // One press is handled at a time, and Start does nothing while a reading runs.
    if (m_panelButtonDown || (index == Start && m_reader.isReading()))
        return;
    m_panelButtonDown = true;
    switch (index) {
    case Start:
        // Out of the button's own handler: the reading runs until it ends.
        QMetaObject::invokeMethod(
            this, [this] { startReading(); }, Qt::QueuedConnection);
        break;
    case Stop:
        m_reader.stop();
        break;
    case Rewind:
        m_reader.rewind();
        break;
    case Previous:
        m_reader.previousSentence();
        break;
    case Next:
        m_reader.nextSentence();
        break;
    case SkipForward:
        m_reader.skipForward();
        break;
    default:
        break;
    }
}

void DocpickerForm::startReading()
{
    // Tested again because the call was queued: a reading or a close may have begun since the
    // button was pressed.
    if (m_reader.isReading() || m_closing)
        return;
    // Converts the caret for the reader's text: in "a\nb" the b is at 2 in the preview but at 3
    // with CRLF line ends.
    m_reader.read(toCrLfPos(m_reader.text(), m_preview->textCursor().selectionStart()));
    // closeEvent refused to close during the reading and left this flag; the close is carried out
    // now that read has returned.
    if (m_closeAfterReading)
        close();
}

void DocpickerForm::showSelection(int start, int length)
{
    const QString& text = m_reader.text();
    QTextCursor cursor(m_preview->document());
    // characterCount includes the closing paragraph mark, so the last valid position is one less;
    // an empty document gives 0. The second setPosition keeps the anchor and so makes the
    // selection, and a length of 0 just places the caret.
    cursor.setPosition(std::min(toPlainPos(text, start), cursor.document()->characterCount() - 1));
    cursor.setPosition(std::min(toPlainPos(text, start + length), cursor.document()->characterCount() - 1),
                       QTextCursor::KeepAnchor);
    m_preview->setTextCursor(cursor);
}

// Lets button presses and a close request get through while a reading is running.
void DocpickerForm::runPendingEvents() { QCoreApplication::processEvents(); }

void DocpickerForm::readingChanged(bool reading)
{
    m_buttons[Start]->setText(reading ? QStringLiteral(u"▷") : QString::fromUtf16(kPanel[Start].symbol));
    // Keeps the button looking pressed while the reading goes on, independent of the mouse.
    m_buttons[Start]->setDown(reading);
}

void DocpickerForm::onDriveChanged()
{
    const QString drive = m_drive->currentText();
    if (!QDir(drive).isReadable()) {
        // Back to the drive of the folder list's path.
        const QString folder = m_folderModel->filePath(m_folders->rootIndex());
        // Without the blocker, setting the box back would call this function again.
        const QSignalBlocker block(m_drive);
        m_drive->setCurrentText(QStorageInfo(folder).rootPath());
        return;
    }
    // The new drive has no chosen folder yet, so the preview and the reader are emptied; the file
    // list stays until a folder is opened.
    m_folders->setRootIndex(m_folderModel->index(drive));
    m_preview->clear();
    m_reader.setText({});
}

void DocpickerForm::openFolder(const QString& path)
{
    if (path.isEmpty())
        return;
    const QModelIndex index = m_folderModel->index(path);
    if (index.isValid()) {
        const QString drive = QStorageInfo(path).rootPath();
        // The box just follows the path here. Its signal would run onDriveChanged, which resets
        // the tree and empties the preview.
        const QSignalBlocker block(m_drive);
        if (const int i = m_drive->findText(drive); i >= 0)
            m_drive->setCurrentIndex(i);
        m_folders->setRootIndex(m_folderModel->index(drive));
        m_folders->setCurrentIndex(index);
        m_folders->scrollTo(index);
    }
    // The same folder or an unreadable one keeps the file list and the preview as they are.
    if (path != m_fileFolder && pointFileList(path)) {
        m_preview->clear();
        m_reader.setText({});
    }
}

// Receives the events of the watched controls before they do. Most branches return false, so the
// control still reacts itself; true is returned where the form has replaced the normal reaction.
bool DocpickerForm::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    for (QListWidget* list : {m_listName, m_listFile}) {
        if (watched == list) {
            if (type == QEvent::FocusIn)
                onListFocus(list);
            else if (type == QEvent::KeyPress)
                return onListKeyPress(list, static_cast<QKeyEvent*>(event));
            else if (type == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
                onListKeyRelease(list, static_cast<QKeyEvent*>(event));
            return false;
        }
        if (watched == list->viewport()) {
            // Tells the selection handlers that the mouse made the change. It is set before the
            // list sees the press and so before its row changes.
            bool& down = list == m_listName ? m_categoryMouseDown : m_fileMouseDown;
            if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
                down = true;
            } else if (type == QEvent::MouseButtonRelease) {
                down = false;
                const auto* mouse = static_cast<QMouseEvent*>(event);
                if (list == m_listFile && mouse->button() == Qt::RightButton)
                    showPopup(mouse->globalPosition().toPoint());
            }
            return false;
        }
    }
    if (watched == m_labelMain || watched == m_labelSub) {
        if (type == QEvent::MouseButtonPress)
            (watched == m_labelMain ? m_listName : m_listFile)->setFocus();
        return false;
    }
    if (watched == m_preview) {
        if (type == QEvent::FocusIn) {
            // Neither list is active now. m_listMode keeps its value, so Esc still goes by the
            // list used last.
            setCaptionsActive(false, false);
            m_speech->StopUtterance();
            m_speech->HandBackReading();
            m_speech->Speak(QStringLiteral(u"読み上げモード"));
        } else if (type == QEvent::FocusOut) {
            m_speech->TakeOverReading();
        }
        return false;
    }
    if (watched == m_preview->viewport()) {
        if (type == QEvent::MouseButtonRelease) {
            // After the control has placed its caret.
            QMetaObject::invokeMethod(
                this, [this] { m_reader.jumpTo(toCrLfPos(m_reader.text(), m_preview->textCursor().position())); },
                Qt::QueuedConnection);
        }
        return false;
    }
    // The filter sits on the panel itself, so this is a double click beside the buttons; it
    // switches folder selection.
    if (watched == m_panel && type == QEvent::MouseButtonDblClick) {
        toggleFolderSelection();
        return true;
    }
    if (watched == m_zoom && type == QEvent::MouseButtonRelease) {
        // The left button enlarges, any other one shrinks.
        zoom(static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton);
        return true;
    }
    if (watched == m_drive || watched == m_folders) {
        if (type == QEvent::FocusIn) {
            const bool drive = watched == m_drive;
            m_speech->StopUtterance();
            m_speech->Speak(marked(drive ? QStringLiteral(u"ドライブの選択") : QStringLiteral(u"フォルダの選択")));
            // Announced first and handed back afterwards; leaving the control takes the reading
            // over again.
            m_speech->Speak(drive ? m_drive->currentText() : m_fileFolder);
            m_speech->HandBackReading();
        } else if (type == QEvent::FocusOut) {
            m_speech->TakeOverReading();
        } else if (watched == m_drive && type == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            // Enter moves on from the drive to its folders.
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                m_folders->setFocus();
                return true;
            }
            if (key->key() == Qt::Key_Space) { // the next drive, as Down does
                m_drive->setCurrentIndex(std::min(m_drive->currentIndex() + 1, m_drive->count() - 1));
                return true;
            }
        }
        return false;
    }
    return QWidget::eventFilter(watched, event);
}

void DocpickerForm::closeEvent(QCloseEvent* event)
{
    // processEvents below can deliver another close request while the farewell is spoken; it is
    // refused here.
    if (m_closing) {
        event->ignore();
        return;
    }
    if (m_reader.isReading()) {
        // The reading unwinds first; the window closes when it has ended.
        m_closeAfterReading = true;
        // startReading calls close again once read has returned, and that call then reaches the
        // farewell below.
        m_reader.stop();
        event->ignore();
        return;
    }
    m_closing = true;
    m_previewTimer->stop();
    m_speech->HandBackReading();
    m_speech->StopUtterance();
    m_speech->Speak(QStringLiteral(u"マニュアル 終わり"));
    QCoreApplication::processEvents();
    // Holds the window until the farewell has been spoken, since accepting the event closes it.
    m_speech->WaitUtterance();
    // Reset so that a form shown again can be closed again.
    m_closing = false;
    event->accept();
}

std::unique_ptr<DocpickerForm> startDocpicker(std::unique_ptr<tv::SpeechAutomation> speech)
{
    // Without speech the user sees a message and the caller gets null, which it must test.
    // Otherwise the form takes over the speech object and is returned without having been shown.
    if (!speech) {
        QMessageBox box(QMessageBox::Warning, kWindowTitle, QStringLiteral(u"Vox-Spell Version3.0以上が必要です"),
                        QMessageBox::Ok);
        box.exec();
        return nullptr;
    }
    return std::make_unique<DocpickerForm>(std::move(speech));
}

} // namespace tv::manual
