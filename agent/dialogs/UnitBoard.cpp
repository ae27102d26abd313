/*
 * Fetches a notice-board page over HTTP on a worker thread and shows it in a text browser that
 * draws only the pictures fetched with it. navigate gives each call a new generation number and
 * runs fetchBoardPage through QtConcurrent. When the watcher finishes on the UI thread, the result
 * reaches TBoardBrowser::setPage only if no later navigate or clearPage has raised the number
 * since. fetchBoardPage decodes the body, strips active elements and fetches up to sixteen http or
 * https pictures. Each picture is stored under both its src as written and its resolved URL, so
 * loadResource finds it under either form.
 */
#include "agent/dialogs/UnitBoard.h"

#include <QCloseEvent>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#include <optional>

#include "agent/dialogs/dialogkit.h"
#include "common/codepage/codepage.h"
#include "common/gateway/gateway.h"
#include "platform/net/farmproxy.h"
#include "platform/net/http.h"
#include "platform/shell/process.h"
#include "ui/headerpanel.h"

namespace zep::agent::dialogs {
namespace {

constexpr QSize kClientSize(581, 388);
// Caps go into each request's maxBodyBytes: 4 MiB for the page and 2 MiB for every picture.
constexpr uint64_t kMaxPageBytes = 4ull * 1024 * 1024;
constexpr uint64_t kMaxPictureBytes = 2ull * 1024 * 1024;
// Counts only picture requests actually sent. A repeated src or a non-web scheme is skipped
// without counting.
constexpr int kMaxPictures = 16;

platform::HttpRequest boardRequest(const std::string& url, const farm::TProxySettings& proxy,
                                   uint64_t maxBytes) {
    platform::HttpRequest request;
    request.url = url;
    request.userAgent = gateway::kUserAgent;
    request.connectTimeoutMs = gateway::kConnectTimeoutMs;
    request.maxBodyBytes = maxBytes;
    request.followRedirects = true;
    // The proxy is worked out from the farm's settings together with this request's URL.
    request.proxy = platform::farmRequestProxy(proxy, request.url);
    return request;
}

// The page's own character set when it names one; else UTF-8 when the bytes are
// UTF-8; else the farm's code page, in which the gateway writes everything else.
QString decodePage(const std::string& body, int codePage) {
    const QByteArray bytes = QByteArray::fromStdString(body);
    static const QRegularExpression declared(QStringLiteral("charset\\s*="),
                                             QRegularExpression::CaseInsensitiveOption);
    // Only the first 2048 bytes are searched for a charset declaration. They are read as Latin-1
    // so that every byte maps to a character whatever the real encoding.
    if (QString::fromLatin1(bytes.left(2048)).contains(declared)) {
        QStringDecoder decoder = QStringDecoder::decoderForHtml(bytes);
        // An invalid decoder means the declared set is one Qt cannot convert; the page then falls
        // through to the UTF-8 test.
        if (decoder.isValid()) {
            return decoder.decode(bytes);
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    // Any malformed UTF-8 sequence sets hasError. A page that is pure ASCII passes here and reads
    // the same as it would in the code page.
    if (!utf8.hasError()) {
        return text;
    }
    return QString::fromStdString(codepage::decode(body, codePage));
}

// Nothing that runs or embeds: the rich-text view would show a script's source.
QString withoutActiveContent(QString html) {
    static const QRegularExpression active(
        QStringLiteral("<(script|iframe|object|embed|applet)\\b.*?(</\\1\\s*>|$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression single(QStringLiteral("<(embed|param)\\b[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    // remove works in place on the copy taken by value. Paired elements go first, then lone embed
    // and param tags.
    return html.remove(active).remove(single);
}

}  // namespace

void TBoardBrowser::setPage(const QString& html, const QUrl& base, QHash<QUrl, QImage> images) {
    // base_ and images_ are set before setHtml, which may ask loadResource for pictures while it
    // builds the document.
    base_ = base;
    images_ = std::move(images);
    clear();
    document()->setBaseUrl(base);
    setHtml(html);
    document()->setDocumentMargin(12);
}

QVariant TBoardBrowser::loadResource(int type, const QUrl& name) {
    if (type == QTextDocument::ImageResource) {
        // The name is tried as the document gives it and then resolved against the page address.
        // These are the two keys fetchBoardPage stores for each picture.
        for (const QUrl& key : {name, base_.resolved(name)}) {
            const auto it = images_.constFind(key);
            if (it != images_.constEnd()) {
                return *it;
            }
        }
    }
    // Never the local files a plain text browser would read.
    return {};
}

BoardPage fetchBoardPage(const std::string& address, const farm::TProxySettings& proxy,
                         int codePage) {
    BoardPage page;
    const platform::HttpResponse response =
        platform::httpRequest(boardRequest(address, proxy, kMaxPageBytes));
    // On a failed request the page comes back with ok false and empty html, and navigate shows its
    // own error text instead.
    if (!response.ok()) {
        return page;
    }
    page.ok = true;
    page.html = withoutActiveContent(decodePage(response.body, codePage));
    // Relative sources resolve against the address as given, not against any address a redirect
    // led to.
    const QUrl base(QString::fromStdString(address));
    static const QRegularExpression picture(
        QStringLiteral("<img\\b[^>]*?\\bsrc\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)'|([^\\s>]+))"),
        QRegularExpression::CaseInsensitiveOption);
    // Matching runs on the stripped html, so pictures inside removed elements are never fetched.
    auto it = picture.globalMatch(page.html);
    int fetched = 0;
    while (it.hasNext() && fetched < kMaxPictures) {
        const QRegularExpressionMatch m = it.next();
        const QString src = !m.captured(1).isEmpty()   ? m.captured(1)
                            : !m.captured(2).isEmpty() ? m.captured(2)
                                                       : m.captured(3);
        const QUrl name(src);
        const QUrl url = base.resolved(name);
        // A name already stored is skipped without a second request. A picture that failed is not
        // stored, so the same src later in the page is requested and counted again.
        if (page.images.contains(name) ||
            (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
            continue;
        }
        // Counted before the request, so failures also use up the limit of sixteen.
        ++fetched;
        const platform::HttpResponse r = platform::httpRequest(
            boardRequest(url.toString(QUrl::FullyEncoded).toStdString(), proxy, kMaxPictureBytes));
        const QImage image =
            r.ok() ? QImage::fromData(QByteArray::fromStdString(r.body)) : QImage();
        if (!image.isNull()) {
            page.images.insert(name, image);
            page.images.insert(url, image);
        }
    }
    return page;
}

TfrmBoard::TfrmBoard(const lang::AgentLanguage& language, int codePage, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      language_(language),
      codePage_(codePage) {
    setObjectName(QStringLiteral("frmBoard"));
    setFont(languageFont(language));
    setFixedSize(kClientSize);
    // The action's caption without its menu mark names the window.
    static const QRegularExpression mark(QStringLiteral("\\[&.\\]|&"));
    // Example: a caption "Board[&B]" becomes "Board", and "No&tices" becomes "Notices".
    const QString caption = qs(language.getText("Agent_actBoard")).remove(mark);
    setWindowTitle(caption);

    pnlBoard = new ui::THeaderPanel(this, true);
    pnlBoard->setObjectName(QStringLiteral("pnlBoard"));
    pnlBoard->setGeometry(rect());
    pnlBoard->setCaption(caption);
    connect(pnlBoard, &ui::THeaderPanel::closeClicked, this, &QWidget::close);

    wbBoard = new TBoardBrowser(pnlBoard);
    wbBoard->setObjectName(QStringLiteral("wbBoard"));
    // The browser fills the panel's body, inset 2 pixels on each side.
    wbBoard->setGeometry(pnlBoard->body().adjusted(2, 2, -2, -2));
    wbBoard->setFrameShape(QFrame::NoFrame);
    // Clicks do not navigate the browser itself; the handler below decides where a link goes.
    wbBoard->setOpenLinks(false);
    connect(wbBoard, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
        // Links resolve against the address last given to navigate. Only http, https and mailto
        // reach the desktop; any other scheme is ignored.
        const QUrl url = QUrl(QString::fromStdString(address_)).resolved(link);
        const QString scheme = url.scheme();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
            scheme == QLatin1String("mailto")) {
            platform::shell::openWithDesktop(url.toEncoded().toStdString());
        }
    });

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centred on the primary screen's free area; the position is left alone when there is no
        // screen.
        move(screen->availableGeometry().center() - rect().center());
    }
}

void TfrmBoard::setScheme(const ui::ColorScheme& scheme) {
    pnlBoard->setScheme(scheme);
}

void TfrmBoard::navigate(const std::string& address, const farm::TProxySettings& proxy) {
    address_ = address;
    // The finished handler compares its own number with generation_. Only the newest navigation
    // reaches the browser, and none does once clearPage has run.
    const int generation = ++generation_;
    // Parented to the window and released with deleteLater in the handler, stale results included.
    auto* watcher = new QFutureWatcher<BoardPage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        if (generation != generation_) {
            return;
        }
        BoardPage page = watcher->result();
        // address_ is still this navigation's address here, because navigate and clearPage change
        // it only together with generation_.
        const QUrl base(QString::fromStdString(address_));
        if (page.ok) {
            wbBoard->setPage(page.html, base, std::move(page.images));
        } else {
            // The error text is HTML-escaped so the language file's wording shows literally.
            wbBoard->setPage(
                QStringLiteral("<p>%1</p>")
                    .arg(qs(language_.getText("Agent_BoardLoadError")).toHtmlEscaped()),
                base, {});
        }
        Q_EMIT loaded(page.ok);
    });
    // The worker gets copies of the address, proxy and code page but never this, so it touches no
    // widget state while it runs.
    watcher->setFuture(QtConcurrent::run([address, proxy, codePage = codePage_] {
        return fetchBoardPage(address, proxy, codePage);
    }));
}

void TfrmBoard::clearPage() {
    // A fetch still running when the page is cleared is dropped when it finishes.
    ++generation_;
    address_.clear();
    wbBoard->setPage(QString(), QUrl(), {});
}

void TfrmBoard::closeEvent(QCloseEvent* event) {
    // The board is made once and kept: closing it only hides it.
    event->ignore();
    hide();
}

}  // namespace zep::agent::dialogs
