/*
 * Shows a source picture beside its converted result, made in the background. Each change goes
 * through SettingsChanged, which restarts a short timer; the timer calls Start, which copies the
 * request and hands the work to a pool thread. The finished Made comes back through the event loop
 * to ShowMade, which fills the labels and starts again if a request came in meanwhile. m_running
 * keeps it to one job at a time, and the window's members are touched only on the GUI thread.
 */
#include "ui/preview_window.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>

namespace {

constexpr int kPictureSide = 360;  // the pictures are shown within this square
constexpr int kGatherMs = 150;     // changes closer than this make one preview

// Encodes the path as the file system's bytes; an empty path stays empty, which the job reads as
// "take the first image".
std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The source shown: read at about the size shown, which is much quicker for
// a large JPEG (its decoder scales as it goes).
QImage ReadShrunk(const QString& file) {
    QImageReader reader(file);
    const QSize size = reader.size();
    if (size.width() > kPictureSide || size.height() > kPictureSide) {
        // Must be set before read(). A 4000 × 3000 photo is read at 360 × 270.
        reader.setScaledSize(size.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio));
    }
    return reader.read();
}

// Names the source picture read: the file and its date.
QString SourceKey(const QString& file) {
    // The date makes a file that was overwritten under the same name count as a new picture.
    return file + '\n' + QString::number(QFileInfo(file).lastModified().toMSecsSinceEpoch());
}

// Never enlarges: 720 × 360 becomes 360 × 180, while 100 × 50 stays as it is.
QImage Shrunk(const QImage& image) {
    return image.width() > kPictureSide || image.height() > kPictureSide
               ? image.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio,
                              Qt::SmoothTransformation)
               : image;
}

QString SizeText(FittedSize size) {
    return QString("%1 × %2 pixels").arg(size.width).arg(size.height);
}

}  // namespace

CPreviewWindow::CPreviewWindow(RequestSource request, QWidget* parent)
    : QWidget(parent, Qt::Window), m_request(std::move(request)) {
    setObjectName("previewWindow");
    setWindowTitle("Preview");
    setAcceptDrops(true);
    auto* grid = new QGridLayout(this);
    m_sourceText = new QLabel(this);
    m_sourceText->setObjectName("previewSourceText");
    m_resultText = new QLabel(this);
    m_resultText->setObjectName("previewResultText");
    m_sourcePicture = new QLabel(this);
    m_resultPicture = new QLabel(this);
    for (QLabel* picture : {m_sourcePicture, m_resultPicture}) {
        picture->setMinimumSize(kPictureSide, kPictureSide);
        picture->setAlignment(Qt::AlignCenter);
    }
    for (QLabel* text : {m_sourceText, m_resultText}) {
        text->setWordWrap(true);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    auto* choose = new QPushButton("Choose an image...", this);
    choose->setObjectName("previewChooseButton");
    auto* first = new QPushButton("First image of the source folder", this);
    first->setObjectName("previewFirstButton");
    grid->addWidget(m_sourcePicture, 0, 0);
    grid->addWidget(m_resultPicture, 0, 1);
    grid->addWidget(m_sourceText, 1, 0);
    grid->addWidget(m_resultText, 1, 1);
    grid->addWidget(choose, 2, 0, Qt::AlignLeft);
    grid->addWidget(first, 2, 1, Qt::AlignLeft);
    connect(choose, &QPushButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, "Choose an image", m_source);
        // A cancelled dialog gives an empty name, which SetSource would take as a wish for the
        // folder's first image.
        if (!file.isEmpty()) {
            SetSource(file);
        }
    });
    connect(first, &QPushButton::clicked, this, [this] { SetSource(QString()); });
    m_gather.setSingleShot(true);
    m_gather.setInterval(kGatherMs);
    connect(&m_gather, &QTimer::timeout, this, &CPreviewWindow::Start);
    m_sourceText->setText("Making the preview...");
    // The first preview also goes through the timer, so m_request is not called before the
    // constructor has returned.
    SettingsChanged();
}

void CPreviewWindow::SetSource(const QString& file) {
    m_source = file;
    SettingsChanged();
}

// Starting a running timer restarts it: changes at 0, 100 and 200 ms raise m_asked by three but
// lead to one Start, at about 350 ms.
void CPreviewWindow::SettingsChanged() {
    ++m_asked;
    m_gather.start();
}

void CPreviewWindow::Start() {
    if (m_running) {
        // A flag is enough, however many requests arrive: the next Start reads the settings and
        // source as they are then.
        m_pending = true;
        return;
    }
    const std::unique_ptr<ConvertParams> request = m_request();
    // Without a request the window keeps what it shows, and m_running is still false, so a later
    // change can start a job.
    if (request == nullptr) {
        return;
    }
    m_running = true;
    const std::string file = LocalPath(m_source);
    const std::string folder = request->sourceFolder;
    const ConvertSettings settings = request->settings;
    // The job may outlive the window. It works on copies and carries this pointer along, which
    // becomes null when the window is deleted.
    QPointer<CPreviewWindow> window(this);
    QThreadPool::globalInstance()->start([window, file, folder, settings, asked = m_asked,
                                          shownKey = m_sourceKey] {
        Made made;
        made.asked = asked;
        const std::string path = file.empty() ? FirstSourceImage(folder, settings) : file;
        made.file = QFile::decodeName(QByteArray::fromStdString(path));
        if (!path.empty()) {
            made.preview = PreviewJob(path, settings, RunOptions{});
            // Bytes that Qt cannot decode give a null image, which passes through Shrunk and
            // leaves the result picture empty.
            made.result =
                Shrunk(QImage::fromData(reinterpret_cast<const uchar*>(made.preview.bytes.data()),
                                        int(made.preview.bytes.size())));
            // A setting change leaves the source as it was shown.
            made.sourceKey = SourceKey(made.file);
            // shownKey still matches m_sourceKey when the job ends, as only ShowMade changes it
            // and no other job runs meanwhile.
            if (made.sourceKey != shownKey) {
                made.source = ReadShrunk(made.file);
            }
        }
        // Queued to the application object, which outlives the window, so the null check runs on
        // the GUI thread, where the window cannot be deleted between the check and the call.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [window, made = std::move(made)] {
                if (window != nullptr) {
                    window->ShowMade(made);
                }
            },
            Qt::QueuedConnection);
    });
}

void CPreviewWindow::ShowMade(const Made& made) {
    // Cleared first, or the Start below would only set m_pending again.
    m_running = false;
    m_shown = made.preview;
    const QLocale locale;
    if (made.file.isEmpty()) {
        m_sourceText->setText("No image in the source folder: choose or drop one.");
        m_resultText->clear();
    } else {
        // Both values go into one arg() call, so a "%2" within a file name is not taken for a
        // placeholder.
        m_sourceText->setText(QString("%1\n%2").arg(
            made.file,
            made.preview.sourceSize.width > 0 ? SizeText(made.preview.sourceSize) : QString()));
        m_resultText->setText(made.preview.valid
                                  ? QString("%1 (%2)\n%3 bytes")
                                        .arg(SizeText(made.preview.resultSize),
                                             QString::fromStdString(made.preview.extension),
                                             locale.toString(qlonglong(made.preview.bytes.size())))
                                  : QString::fromStdString(made.preview.reason));
    }
    // With equal keys made.source was not read and is null, so setting it would blank the picture.
    // With no source file the key is empty, and the null image clears an earlier picture.
    if (made.sourceKey != m_sourceKey) {
        m_sourcePicture->setPixmap(QPixmap::fromImage(made.source));
        m_sourceKey = made.sourceKey;
    }
    m_resultPicture->setPixmap(QPixmap::fromImage(made.result));
    if (m_pending) {
        m_pending = false;
        Start();
    }
    // If the job started with m_asked at 3 and a change has since made it 4, this result is shown
    // but not announced.
    if (made.asked == m_asked) {
        emit previewShown();
    }
}

void CPreviewWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) {
        // Qt delivers no drop unless the drag was accepted here.
        event->acceptProposedAction();
    }
}

void CPreviewWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first of several dropped files counts; a link that is not a local file is ignored.
    if (!urls.isEmpty() && urls.first().isLocalFile()) {
        SetSource(urls.first().toLocalFile());
        event->acceptProposedAction();
    }
}
