#pragma once
// TAppsManager: the catalogue of the signed-in user's applications, shown as icons on
// the main window's desktop area, page by page, and as the program tree under the
// Start menu's "all applications" item. Each entry is a TQvtApplication: a picture and
// a label on the desktop. Geometry, paging and sorting follow catalogue.h.
//
// Opening a folder shows it; opening an application is handed to the owner through
// onOpenApplication (the main window asks the gateway and starts the session client).
// An entry opened again within 3 s, or while its previous open is still running, is
// ignored.
//
// UI thread only.

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/core/catalogue.h"
#include "common/farm/store.h"
#include "common/gateway/gateway.h"

class QLabel;
class QMenu;
class QMimeData;
class QWidget;

namespace zep::agent::window {

class TAppsManager;

class TQvtApplication : public QObject {
    Q_OBJECT
  public:
    TQvtApplication(TAppsManager& catalogue, QWidget* parent,
                    const gateway::TApplicationRecord& record, const QImage& picture);
    ~TQvtApplication() override;

    const gateway::TApplicationRecord& record() const { return record_; }
    QLabel* picture() const { return picture_; }
    QLabel* label() const { return label_; }
    EntrySize size() const;
    void placeAt(EntryPos pos);
    void setShown(bool shown);
    bool isShown() const { return shown_; }
    void setHighlighted(bool highlighted);
    bool isHighlighted() const { return highlighted_; }
    // The picture as drawn: the entry's icon with the overlay over it.
    const QImage& image() const { return image_; }

    // The double-open guard.
    std::chrono::steady_clock::time_point lastOpen;
    bool opening = false;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    TAppsManager& catalogue_;
    gateway::TApplicationRecord record_;
    QLabel* picture_;
    QLabel* label_;
    QImage image_;
    bool shown_ = false;
    bool highlighted_ = false;
    bool pressed_ = false;
    QPoint pressedAt_;
};

class TAppsManager : public QObject {
    Q_OBJECT
  public:
    // Reads the stored arrangement and sort order.
    TAppsManager(QWidget* owner, farm::FarmStore& store);
    ~TAppsManager() override;

    // Configuration, once, by the main window.
    void setDesktopArea(const Area& area) { area_ = area; }
    void setFolderIcon(const QImage& icon) { folderIcon_ = icon; }
    void setOverlayIcon(const QImage& icon) { overlayIcon_ = icon; }
    void setDefaultIcon(const QImage& icon) { defaultIcon_ = icon; }
    void setMenuItem(QMenu* menu) { programMenu_ = menu; }
    void setEntryPopup(QMenu* popup) { entryPopup_ = popup; }
    // The current farm's folder, where the icon cache files go, and its address, which
    // launchers of entries without a web address name.
    void setCacheFolder(const std::filesystem::path& folder, const std::string& farmAddress) {
        cacheFolder_ = folder;
        farmAddress_ = farmAddress;
    }
    // Where ZepClient and ZepUpdater lie, for the shortcuts.
    void setProgramDir(const std::filesystem::path& dir) { programDir_ = dir; }

    // Replaces every entry; the number of applications (folders not counted).
    int build(const std::vector<gateway::TApplicationRecord>& records);
    // Frees every entry and empties the program tree.
    void clear();
    // Shows the page of the folder; KeepArrangement keeps the current arrangement.
    void show(int arrangement, const std::string& folderId);
    void setPage(int page);
    void sort(int order);
    int pageCount() const;
    void unhighlightAll();
    void open(TQvtApplication& entry);
    // Desktop shortcuts (agent/core/shortcuts.h) of the entry, or of every entry of the
    // current folder; they start their program from programDir. A shortcut that
    // cannot be written is left out without a message.
    void desktopShortcut(const TQvtApplication& entry, const std::filesystem::path& programDir);
    void allToDesktop(const std::filesystem::path& programDir);
    // The shortcut a drag of the entry offers (written afresh; for a folder the folder
    // of its shortcuts); empty when it cannot be written.
    std::filesystem::path dragShortcut(const TQvtApplication& entry);
    // Drags the entry out of the window as its shortcut file, copied wherever it is
    // dropped (a file manager, the desktop). Returns when the drag has ended.
    void startShortcutDrag(TQvtApplication& entry);

    // The page of the current folder drawn as the desktop would show it, on a
    // transparent background, at the desktop area's size; a null image for a page
    // past the last one.
    QImage renderPage(int page) const;

    int arrangement() const { return arrangement_; }
    int sortOrder() const { return sortOrder_; }
    int currentPage() const { return page_; }
    const std::string& currentFolder() const { return folder_; }
    const std::vector<std::unique_ptr<TQvtApplication>>& entries() const { return entries_; }
    TQvtApplication* highlighted() const { return highlighted_; }
    TQvtApplication* find(const std::string& id) const;

    // Applications (not folders) to open; the owner sets `opening` back to false when
    // its open has ended.
    std::function<void(TQvtApplication&)> onOpenApplication;
    // Sets the entry popup's items up for the entry, just before it opens.
    std::function<void(const TQvtApplication&)> onEntryPopup;

    // Called by the entries.
    void entryHovered(TQvtApplication& entry);
    void entryContextMenu(TQvtApplication& entry, const QPoint& globalPos);

  private:
    void storeSettings();
    void buildProgramTree(QMenu* menu, const std::string& folderId, int depth);

    QWidget* owner_;
    farm::FarmStore& store_;
    Area area_;
    QImage folderIcon_, overlayIcon_, defaultIcon_;
    QPointer<QMenu> programMenu_;
    QPointer<QMenu> entryPopup_;
    std::filesystem::path cacheFolder_;
    std::string farmAddress_;
    std::filesystem::path programDir_;
    std::vector<std::unique_ptr<TQvtApplication>> entries_;
    std::string folder_;
    int arrangement_ = ListAtLeft;
    int sortOrder_ = SortByID;
    int codePage_;  // names sort by their bytes in it
    int page_ = 0;
    TQvtApplication* highlighted_ = nullptr;
};

// What a drag of a shortcut carries: the file's address as text/uri-list, which file
// managers and desktops take as "copy this file here".
QMimeData* shortcutMimeData(const std::filesystem::path& shortcut);

}  // namespace zep::agent::window
