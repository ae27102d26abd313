/*
 * Links the desktop clipboard to the session's RDP control in both directions. attachControl binds
 * one control and, only when its host settings redirect the clipboard, subscribes to the desktop
 * clipboard's changes and offers the current content at once. localClipboardChanged packs image
 * and text into a ClipboardContent for the control. onRemoteClipboard puts the server's content on
 * the desktop clipboard, with settingClipboard_ keeping that change from being sent back.
 * detachControl drops the control and the subscription.
 */
#include "client/channels/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <cstring>

namespace zep::client::channels {

ClipboardChannel::ClipboardChannel(QObject* parent) : QObject(parent) {}

ClipboardChannel::~ClipboardChannel() = default;

void ClipboardChannel::attachControl(platform::rdp::IRdpControl& control) {
    // A second attach is ignored while a control is bound; detachControl must come first to switch
    // controls.
    if (control_ != nullptr) {
        return;
    }
    control_ = &control;
    if (control.hostSettings().redirectClipboard) {
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this,
                &ClipboardChannel::localClipboardChanged);
        // Without this call the session would get nothing until the desktop clipboard next
        // changed.
        localClipboardChanged();
    }
}

void ClipboardChannel::detachControl() {
    control_ = nullptr;
    // QGuiApplication::clipboard() needs a live application object, which may already be gone
    // during teardown.
    if (QGuiApplication::instance() != nullptr) {
        disconnect(QGuiApplication::clipboard(), nullptr, this, nullptr);
    }
}

void ClipboardChannel::localClipboardChanged() {
    // settingClipboard_ is true only while onRemoteClipboard calls setMimeData, so a dataChanged
    // raised by that call is dropped here.
    if (control_ == nullptr || settingClipboard_) {
        return;
    }
    platform::rdp::ClipboardContent content;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (data != nullptr && data->hasImage()) {
        const QImage image =
            qvariant_cast<QImage>(data->imageData()).convertToFormat(QImage::Format_ARGB32);
        if (!image.isNull()) {
            platform::rdp::ClipboardImage out;
            out.width = image.width();
            out.height = image.height();
            // The buffer is packed at 4 bytes per pixel with no row padding, e.g. a 3x2 image
            // takes 24 bytes, so each scanline is copied on its own.
            out.bgra.resize(static_cast<size_t>(image.width()) * image.height() * 4);
            for (int y = 0; y < image.height(); ++y) {
                std::memcpy(out.bgra.data() + static_cast<size_t>(y) * image.width() * 4,
                            image.constScanLine(y), static_cast<size_t>(image.width()) * 4);
            }
            content.image = std::move(out);
        }
    }
    if (data != nullptr && data->hasText()) {
        content.text = data->text().toStdString();
    }
    control_->setLocalClipboard(std::move(content));
}

void ClipboardChannel::onRemoteClipboard(const platform::rdp::ClipboardContent& content) {
    auto* data = new QMimeData;
    if (content.text) {
        data->setText(QString::fromStdString(*content.text));
    }
    // A zero-width or zero-height image is left out and only the text, if any, is set.
    if (content.image && content.image->width > 0 && content.image->height > 0) {
        const auto& image = *content.image;
        // This QImage only wraps the content's buffer; copy() gives the clipboard its own pixels
        // that outlive the content.
        QImage picture(image.bgra.data(), image.width, image.height, image.width * 4,
                       QImage::Format_ARGB32);
        data->setImageData(picture.copy());
    }
    // Our own change must not travel back to the server.
    settingClipboard_ = true;
    QGuiApplication::clipboard()->setMimeData(data);
    settingClipboard_ = false;
}

}  // namespace zep::client::channels
