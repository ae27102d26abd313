/*
 * Shows the gateway catalogue as clickable entries on a desktop widget. TAppsManager owns one
 * TQvtApplication per record. Its build step composes icons, writes cache files, sorts and fills
 * the program menu. Its show step picks which entries of the current folder and page are visible
 * and places them. It also keeps at most one highlighted entry. Each TQvtApplication owns a
 * picture label and a caption label parented to the desktop widget, filters their mouse events and
 * calls back into the manager to open, hover, raise the context menu or start a shortcut drag.
 * Arrangement and sort order are loaded from the farm store and written back whenever they change.
 */
#include "agent/window/UnitAppsManager.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

#include "agent/core/iconcache.h"
#include "agent/core/shortcuts.h"
#include "agent/window/captionlines.h"
#include "platform/base/locale.h"

namespace zep::agent::window {
namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// Pictures are made at the screen's pixel density so that they stay crisp.
QPixmap entryPixmap(const QImage& image, qreal dpr) {
    // The physical size is rounded to the nearest pixel; the device pixel ratio then makes the
    // pixmap lay out at kPictureSize logical pixels.
    const int px = int(kPictureSize * dpr + 0.5);
    QPixmap pixmap =
        QPixmap::fromImage(image.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(dpr);
    return pixmap;
}

// The name as the label shows it: as many whole lines as the label holds, broken
// where the text allows, the last one ending in "…" when the rest does not fit.
QString captionText(const QString& name, const QFont& font, int width, int height) {
    const QFontMetrics metrics(font);
    // The line count is the height over the line spacing, at least 1. Both maxes guard against a
    // zero spacing or a label too short for one line, e.g. height 40 and spacing 17 give 2 lines.
    const int lines = std::max(1, height / std::max(1, metrics.lineSpacing()));
    return captionLines(name, width, lines,
                        [&metrics](const QString& s) { return metrics.horizontalAdvance(s); })
        .join(QLatin1Char('\n'));
}

}  // namespace

// Both labels are children of the desktop widget, not of this object, so the destructor has to
// delete them itself.
TQvtApplication::TQvtApplication(TAppsManager& catalogue, QWidget* parent,
                                 const gateway::TApplicationRecord& record, const QImage& picture)
    : catalogue_(catalogue),
      record_(record),
      picture_(new QLabel(parent)),
      label_(new QLabel(parent)),
      image_(picture) {
    picture_->setObjectName(QStringLiteral("entryPicture"));
    label_->setObjectName(QStringLiteral("entryLabel"));
    picture_->setFixedSize(kPictureSize, kPictureSize);
    picture_->setPixmap(entryPixmap(image_, parent->devicePixelRatioF()));
    // Two lines of the language's font need a little more than the label's nominal
    // height; the extra room is taken from the spacing below it, so the geometry of
    // the desktop stays as computed.
    label_->setFixedSize(kLabelWidth, kLabelHeight + kEntrySpacing - 2);
    auto* shadow = new QGraphicsDropShadowEffect(label_);
    shadow->setBlurRadius(4);
    shadow->setOffset(1, 1);
    shadow->setColor(QColor(0, 0, 0, 170));
    label_->setGraphicsEffect(shadow);
    label_->setWordWrap(false);
    label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    const QString name = qs(record.Name);
    // The caption is broken once, with the font as it is now; underlining on highlight does not
    // break it again.
    label_->setText(captionText(name, label_->font(), label_->width(), label_->height()));
    // A shortened name shows whole in the hint, above the description.
    QString hint = qs(record.Description);
    // A caption ending in the ellipsis character means captionLines shortened the name.
    if (label_->text().endsWith(QChar(0x2026))) {
        hint = hint.isEmpty() ? name : name + QLatin1Char('\n') + hint;
    }
    if (!hint.isEmpty()) {
        picture_->setToolTip(hint);
        label_->setToolTip(hint);
    }
    // Both labels share one event filter and stay hidden until show() gives them a place.
    for (QLabel* w : {picture_, label_}) {
        w->setCursor(Qt::PointingHandCursor);
        w->setMouseTracking(true);
        w->installEventFilter(this);
        w->hide();
    }
    setHighlighted(false);
}

TQvtApplication::~TQvtApplication() {
    delete picture_;
    delete label_;
}

// The reported height uses kLabelHeight, not the taller fixed label height, which is why entries
// can overlap into the spacing below.
EntrySize TQvtApplication::size() const {
    return EntrySize{std::max(kPictureSize, kLabelWidth),
                     kPictureSize + kLabelHeight + kPictureLabelGap};
}

void TQvtApplication::placeAt(EntryPos pos) {
    const int width = size().width;
    // Picture and caption are each centred horizontally within the entry's width.
    label_->move(pos.x + (width - kLabelWidth) / 2, pos.y + kPictureSize + kPictureLabelGap);
    picture_->move(pos.x + (width - kPictureSize) / 2, pos.y);
}

void TQvtApplication::setShown(bool shown) {
    shown_ = shown;
    picture_->setVisible(shown);
    label_->setVisible(shown);
}

void TQvtApplication::setHighlighted(bool highlighted) {
    highlighted_ = highlighted;
    QFont font = label_->font();
    font.setUnderline(highlighted);
    label_->setFont(font);
    label_->setAutoFillBackground(false);
    // White text with a dark halo reads on any wallpaper; a highlighted entry gets a
    // selection-coloured plate under its label and a tint over its picture.
    label_->setStyleSheet(
        highlighted ? QStringLiteral("QLabel { color: white; background: rgba(20, 90, 200, 220); "
                                     "border-radius: 3px; }")
                    : QStringLiteral("QLabel { color: white; background: transparent; }"));
    // Tinting a premultiplied copy with SourceAtop colours only the opaque pixels, so the icon's
    // transparent surround stays clear; raising both labels keeps the highlighted entry above its
    // neighbours where they overlap.
    if (highlighted) {
        QImage tinted = image_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&tinted);
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.fillRect(tinted.rect(), QColor(20, 90, 200, 90));
        p.end();
        picture_->setPixmap(entryPixmap(tinted, picture_->devicePixelRatioF()));
        label_->raise();
        picture_->raise();
    } else {
        picture_->setPixmap(entryPixmap(image_, picture_->devicePixelRatioF()));
    }
}

// Press and release are swallowed so the desktop underneath never acts on them, while moves and
// Enter pass on.
bool TQvtApplication::eventFilter(QObject* watched, QEvent* event) {
    if (watched != picture_ && watched != label_) {
        return false;
    }
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Only the left button arms a click, but any press is still consumed.
            if (e->button() == Qt::LeftButton) {
                pressed_ = true;
                pressedAt_ = e->globalPosition().toPoint();
            }
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            // A release opens the entry only if the press began on it and no drag has since
            // cleared pressed_.
            if (e->button() == Qt::LeftButton && pressed_) {
                pressed_ = false;
                catalogue_.open(*this);
            }
            return true;
        }
        case QEvent::ContextMenu: {
            // The entry's menu answers the context-menu request itself (on the press
            // on X11, on the release elsewhere); left to the desktop area below, the
            // request would open the desktop's menu instead.
            auto* e = static_cast<QContextMenuEvent*>(event);
            catalogue_.entryContextMenu(*this, e->globalPos());
            e->accept();
            return true;
        }
        case QEvent::MouseMove: {
            // Moving with the button down drags the entry out as its shortcut; the
            // system's drag distance keeps a shaky click a click.
            auto* e = static_cast<QMouseEvent*>(event);
            if (pressed_ && (e->buttons() & Qt::LeftButton) &&
                (e->globalPosition().toPoint() - pressedAt_).manhattanLength() >=
                    QApplication::startDragDistance()) {
                pressed_ = false;
                catalogue_.startShortcutDrag(*this);
                return true;
            }
            catalogue_.entryHovered(*this);
            return false;
        }
        case QEvent::Enter:
            catalogue_.entryHovered(*this);
            return false;
        default:
            return false;
    }
}

// The system code page is stored for the catalogue sort that runs on build and on sort().
TAppsManager::TAppsManager(QWidget* owner, farm::FarmStore& store)
    : QObject(owner), owner_(owner), store_(store), codePage_(platform::systemAnsiCodePage()) {
    const farm::TFarmsDisplaySettings settings = store_.readDisplaySettings();
    arrangement_ = settings.DefaultShowType;
    sortOrder_ = settings.SortBy;
}

// Clearing first resets highlighted_ before the entries it points to are destroyed.
TAppsManager::~TAppsManager() {
    clear();
}

// Returns the number of applications, with folders left out.
int TAppsManager::build(const std::vector<gateway::TApplicationRecord>& records) {
    clear();
    int applications = 0;
    const qreal dpr = owner_->devicePixelRatioF();
    const int px = int(kPictureSize * dpr + 0.5);
    for (const auto& record : records) {
        if (!record.IsFolder) {
            ++applications;
        }
        const QImage icon = entryIcon(record, folderIcon_, defaultIcon_);
        // The picture is composed at least as large as the physical pixel size, so entryPixmap
        // only scales down.
        const QImage composed = composeWithOverlay(icon, overlayIcon_, std::max(px, kPictureSize));
        // Cache files are written only when a cache folder is set: two icon sizes and the record's
        // URL per entry.
        if (!cacheFolder_.empty()) {
            writeCacheFiles(cacheFolder_, record.ID,
                            {composeWithOverlay(icon, overlayIcon_, 32),
                             composeWithOverlay(icon, overlayIcon_, 64)},
                            record.URL);
        }
        entries_.push_back(std::make_unique<TQvtApplication>(*this, owner_, record, composed));
    }
    // Sorting happens after every entry exists, and the program menu is built from the sorted
    // order. clear() has already emptied that menu.
    sortCatalogue(
        entries_, sortOrder_, [](const auto& e) -> const auto& { return e->record(); }, codePage_);
    if (programMenu_) {
        buildProgramTree(programMenu_, {}, 0);
    }
    return applications;
}

// highlighted_ is reset before entries_ is cleared so that it never dangles.
void TAppsManager::clear() {
    highlighted_ = nullptr;
    entries_.clear();
    if (programMenu_) {
        programMenu_->clear();
    }
}

void TAppsManager::show(int arrangement, const std::string& folderId) {
    // KeepArrangement keeps the current layout; only a real change is written to the store.
    if (arrangement != KeepArrangement && arrangement != arrangement_) {
        arrangement_ = arrangement;
        storeSettings();
    }
    folder_ = folderId;
    unhighlightAll();
    std::vector<std::string> parents;
    // Every entry is hidden first, so entries of other folders or pages do not stay visible.
    for (const auto& e : entries_) {
        e->setShown(false);
        parents.push_back(e->record().ParentID);
    }
    // pageEntries returns indices into entries_; the k-th position from placeEntries goes to the
    // k-th of those indices.
    const std::vector<size_t> onPage = pageEntries(parents, folder_, page_, pageCapacity(area_));
    std::vector<EntrySize> sizes;
    for (const size_t i : onPage) {
        sizes.push_back(entries_[i]->size());
    }
    const std::vector<EntryPos> positions = placeEntries(arrangement_, area_, sizes);
    for (size_t k = 0; k < positions.size(); ++k) {
        entries_[onPage[k]]->placeAt(positions[k]);
        entries_[onPage[k]]->setShown(true);
    }
}

void TAppsManager::setPage(int page) {
    // Negative pages become 0; no upper bound is applied here.
    page_ = std::max(0, page);
    show(KeepArrangement, folder_);
}

void TAppsManager::sort(int order) {
    // Sorting saves the order and rebuilds the menu, but entries already on the desktop keep their
    // places until the next show().
    sortOrder_ = order;
    sortCatalogue(
        entries_, order, [](const auto& e) -> const auto& { return e->record(); }, codePage_);
    storeSettings();
    if (programMenu_) {
        programMenu_->clear();
        buildProgramTree(programMenu_, {}, 0);
    }
}

int TAppsManager::pageCount() const {
    size_t inFolder = 0;
    for (const auto& e : entries_) {
        // Only direct children of the current folder are counted.
        inFolder += e->record().ParentID == folder_ ? 1 : 0;
    }
    return agent::pageCount(inFolder, area_);
}

void TAppsManager::unhighlightAll() {
    for (const auto& e : entries_) {
        if (e->isHighlighted()) {
            e->setHighlighted(false);
        }
    }
    highlighted_ = nullptr;
}

TQvtApplication* TAppsManager::find(const std::string& id) const {
    for (const auto& e : entries_) {
        if (e->record().ID == id) {
            return e.get();
        }
    }
    return nullptr;
}

void TAppsManager::open(TQvtApplication& entry) {
    const auto now = std::chrono::steady_clock::now();
    // An entry already opening, or reopened within reopenTooSoon's interval, is ignored so a
    // double click does not launch twice.
    if (entry.opening || reopenTooSoon(now, entry.lastOpen)) {
        return;
    }
    entry.lastOpen = now;
    if (entry.record().IsFolder) {
        // A folder opens by showing its children, with page_ left as it was.
        show(KeepArrangement, entry.record().ID);
        return;
    }
    // opening is set only when a handler exists to take the launch.
    if (onOpenApplication) {
        entry.opening = true;
        onOpenApplication(entry);
    }
}

void TAppsManager::desktopShortcut(const TQvtApplication& entry,
                                   const std::filesystem::path& programDir) {
    // Without a cache folder no shortcut is made.
    if (cacheFolder_.empty()) {
        return;
    }
    std::vector<gateway::TApplicationRecord> records;
    for (const auto& e : entries_) {
        records.push_back(e->record());
    }
    agent::desktopShortcut(entry.record(), records, {programDir, cacheFolder_, farmAddress_},
                           agent::desktopFolder());
}

// Only entries in the folder shown right now get shortcuts.
void TAppsManager::allToDesktop(const std::filesystem::path& programDir) {
    if (cacheFolder_.empty()) {
        return;
    }
    std::vector<gateway::TApplicationRecord> records;
    for (const auto& e : entries_) {
        records.push_back(e->record());
    }
    const std::filesystem::path desktop = agent::desktopFolder();
    for (const auto& r : records) {
        if (r.ParentID == folder_) {
            agent::desktopShortcut(r, records, {programDir, cacheFolder_, farmAddress_}, desktop);
        }
    }
}

// Uses the stored programDir_, whereas desktopShortcut takes the program folder as an argument.
// Returns an empty path when there is no cache folder.
std::filesystem::path TAppsManager::dragShortcut(const TQvtApplication& entry) {
    if (cacheFolder_.empty()) {
        return {};
    }
    std::vector<gateway::TApplicationRecord> records;
    for (const auto& e : entries_) {
        records.push_back(e->record());
    }
    return agent::createShortcut(entry.record(), records,
                                 {programDir_, cacheFolder_, farmAddress_});
}

void TAppsManager::startShortcutDrag(TQvtApplication& entry) {
    const std::filesystem::path shortcut = dragShortcut(entry);
    if (shortcut.empty()) {
        return;
    }
    // The drag is parented to the picture label. exec() blocks until the drop, with copy as the
    // default action.
    auto* drag = new QDrag(entry.picture());
    drag->setMimeData(shortcutMimeData(shortcut));
    drag->setPixmap(entry.picture()->pixmap());
    drag->setHotSpot(QPoint(kPictureSize / 2, kPictureSize / 2));
    drag->exec(Qt::CopyAction | Qt::LinkAction, Qt::CopyAction);
}

// The returned object is handed to QDrag::setMimeData, which takes ownership of it.
QMimeData* shortcutMimeData(const std::filesystem::path& shortcut) {
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(shortcut.string()))});
    return data;
}

QImage TAppsManager::renderPage(int page) const {
    // Pages outside 0..pageCount()-1 give a null image.
    if (page < 0 || page >= pageCount()) {
        return {};
    }
    // A second catalogue on a canvas that is never shown, holding the same entries in
    // the same order, set to that page: the page looks as it would on the desktop.
    QWidget canvas;
    canvas.setAttribute(Qt::WA_DontShowOnScreen);
    canvas.setFont(owner_->font());
    canvas.resize(area_.width(), area_.height());
    // copy is declared after canvas so it is destroyed first, and its entries delete their labels
    // before canvas deletes its children. The other order would delete those labels twice. The
    // constructor's read of the display settings is overwritten by the fields copied below.
    TAppsManager copy(&canvas, store_);
    copy.area_ = area_;
    copy.arrangement_ = arrangement_;
    copy.sortOrder_ = sortOrder_;
    copy.folder_ = folder_;
    copy.page_ = page;
    for (const auto& e : entries_) {
        copy.entries_.push_back(
            std::make_unique<TQvtApplication>(copy, &canvas, e->record(), e->image()));
    }
    // KeepArrangement here means show() never writes settings to the store for this copy.
    copy.show(KeepArrangement, folder_);
    QImage image(canvas.size(), QImage::Format_ARGB32_Premultiplied);
    // Starting transparent leaves the space between entries clear in the thumbnail.
    image.fill(Qt::transparent);
    canvas.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

void TAppsManager::entryHovered(TQvtApplication& entry) {
    // Hovering the highlighted entry again returns early instead of repainting its pixmaps on
    // every mouse move.
    if (highlighted_ == &entry) {
        return;
    }
    unhighlightAll();
    entry.setHighlighted(true);
    highlighted_ = &entry;
}

void TAppsManager::entryContextMenu(TQvtApplication& entry, const QPoint& globalPos) {
    // The entry is highlighted first, and onEntryPopup runs before the popup opens so the menu can
    // be set up for this entry.
    entryHovered(entry);
    if (entryPopup_) {
        if (onEntryPopup) {
            onEntryPopup(entry);
        }
        entryPopup_->popup(globalPos);
    }
}

void TAppsManager::storeSettings() {
    // Settings are read first so fields other than these two keep their stored values.
    farm::TFarmsDisplaySettings settings = store_.readDisplaySettings();
    settings.DefaultShowType = arrangement_;
    settings.SortBy = sortOrder_;
    store_.writeDisplaySettings(settings);
}

void TAppsManager::buildProgramTree(QMenu* menu, const std::string& folderId, int depth) {
    // The gateway's folders are one level deep; the limit only stops a reply whose
    // folders name each other as parents.
    if (depth > 8) {
        // A depth of 8 ends the recursion even for folders that are each other's parents.
        return;
    }
    for (const auto& e : entries_) {
        if (e->record().ParentID != folderId) {
            continue;
        }
        QPixmap pixmap = e->picture()->pixmap();
        const QIcon icon(pixmap.isNull() ? QPixmap() : pixmap);
        if (e->record().IsFolder) {
            QMenu* sub = menu->addMenu(icon, qs(e->record().Name));
            buildProgramTree(sub, e->record().ID, depth + 1);
        } else {
            TQvtApplication* entry = e.get();
            // The action keeps a raw pointer to the entry. clear() empties the menu whenever
            // entries_ is cleared.
            menu->addAction(icon, qs(e->record().Name), this, [this, entry] { open(*entry); });
        }
    }
}

}  // namespace zep::agent::window
