// "Preview": one source (the first image of the source folder, or a file
// chosen or dropped) beside its result as the dialog's current settings would
// write it, with both sizes in pixels and the result's size in bytes. The
// result is made by the run's own code (PreviewJob: load, turn upright, fit,
// encode in memory), nothing is written, and Qt decodes the encoded bytes for
// display. The work runs on the thread pool, one request at a time: setting
// changes are gathered for a moment, and the newest one is made once the one
// under way ends, so the window never waits.
#pragma once

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "convert/preview_job.h"
#include "convert/request.h"

class QLabel;

class CPreviewWindow : public QWidget {
    Q_OBJECT
public:
    // The request Convert would start with; null when its folders do not fit.
    using RequestSource = std::function<std::unique_ptr<ConvertParams>()>;

    CPreviewWindow(RequestSource request, QWidget* parent);

    // The file to preview; empty for the first image of the source folder.
    void SetSource(const QString& file);
    // Makes the preview again, a moment after the last of a run of changes.
    void SettingsChanged();

    // The preview shown last.
    const JobPreview& Shown() const { return m_shown; }

signals:
    // A preview of the newest settings and source was made and shown.
    void previewShown();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Made {
        int asked;     // m_asked when it was started
        QString file;  // the source previewed; empty when there is none
        JobPreview preview;
        QString sourceKey;  // the file and its date, when the source picture was read
        QImage source;      // read only when sourceKey is not the one shown
        QImage result;
    };
    void Start();
    void ShowMade(const Made& made);

    RequestSource m_request;
    QString m_source;
    QTimer m_gather;
    bool m_running = false;
    bool m_pending = false;  // asked again while one was under way
    int m_asked = 0;         // changes so far
    JobPreview m_shown;
    QString m_sourceKey;  // of the source picture shown
    QLabel* m_sourceText = nullptr;
    QLabel* m_resultText = nullptr;
    QLabel* m_sourcePicture = nullptr;
    QLabel* m_resultPicture = nullptr;
};
