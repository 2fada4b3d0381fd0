/*
 * Builds the status line, the read-only log and its two buttons, and keeps them in step with a
 * run. initialize creates the child widgets, so it must come before the calls that report a run or
 * read the log. Those reports leave the counts and the last source in fields, from which
 * UpdateStatus words the line afresh, while added lines go straight into the text widget that Copy
 * and Save read back.
 */
#include "ui/run_log.h"

#include <QClipboard>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>

#include "convert/progress_text.h"
#include "ui/dialog_layout.h"
#include "ui/qt_choosers.h"

CRunLog::CRunLog(QWidget* parent)
    : QWidget(parent), m_chooseFile([](QWidget* owner, const QString& title) {
          return ChooseSaveFileWithQt(owner, title);
      }) {
    setObjectName("runLog");
}

void CRunLog::initialize(const CDialogUnits& units, int width, int statusLeft) {
    m_status = new QLabel(this);
    m_status->setObjectName("runStatusLabel");
    m_status->setGeometry(statusLeft, 0, width - statusLeft, units.Y(10));

    auto* label = new QLabel("Log", this);
    label->setObjectName("runLogLabel");
    label->setGeometry(0, units.Y(14), units.X(40), units.Y(8));
    const int buttonWidth = units.X(50);
    m_save = new QPushButton("Save...", this);
    m_save->setObjectName("saveLogButton");
    m_save->setGeometry(width - buttonWidth, units.Y(11), buttonWidth, units.Y(14));
    m_copy = new QPushButton("Copy", this);
    m_copy->setObjectName("copyLogButton");
    m_copy->setGeometry(m_save->x() - units.X(5) - buttonWidth, units.Y(11), buttonWidth,
                        units.Y(14));

    m_log = new QPlainTextEdit(this);
    m_log->setObjectName("runLogEdit");
    m_log->setReadOnly(true);
    m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_log->setGeometry(0, units.Y(28), width, units.Y(64));
    m_log->setFocusPolicy(Qt::ClickFocus);  // read by the mouse; Tab keeps to the buttons
    // QRect's bottom() is the last row inside it, top + height - 1, hence the + 1: a log at 56 and
    // 128 high has bottom 183 and needs 184.
    resize(width, m_log->geometry().bottom() + 1);
    EnableButtons();

    connect(m_copy, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(Text()); });
    connect(m_save, &QPushButton::clicked, this, &CRunLog::OnSave);
}

void CRunLog::StartRun() {
    m_log->clear();
    EnableButtons();
    m_current.clear();
    m_total = 0;
    m_done = 0;
    m_clock.start();
    UpdateStatus();
}

void CRunLog::BeginJobs() {
    // Restarts the clock StartRun set going, so the scan's time stays out of the pace.
    m_clock.start();
}

void CRunLog::ShowTotal(int32_t n) {
    m_total = n;
    UpdateStatus();
}

void CRunLog::ShowTransferred(int32_t n) {
    m_done = n;
    UpdateStatus();
}

void CRunLog::JobDone(const std::string& sourceFile) {
    // Not drawn here: the name appears with the next counter that calls UpdateStatus.
    m_current = sourceFile;
}

void CRunLog::EndRun() {
    m_current.clear();
    // With the clock invalid, a counter that comes late leaves the line blank until the next
    // StartRun.
    m_clock.invalidate();
    UpdateStatus();
}

QList<QWidget*> CRunLog::TabStops() const {
    return {m_copy, m_save};
}

QString CRunLog::Text() const {
    return m_log->toPlainText();
}

bool CRunLog::SaveTo(const QString& path) const {
    QFile file(path);
    const QByteArray bytes = Text().toUtf8() + (Text().isEmpty() ? "" : "\n");
    // QFile buffers writes, so a full disk may show only at the flush; its result counts too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

void CRunLog::AddLine(const std::string& line) {
    m_log->appendPlainText(QString::fromUtf8(line));
    EnableButtons();
}

void CRunLog::EnableButtons() {
    for (QPushButton* button : {m_copy, m_save}) {
        button->setEnabled(!m_log->document()->isEmpty());
    }
}

void CRunLog::UpdateStatus() {
    // The clock runs from StartRun, but the line stays blank until a first job is done.
    if (!m_clock.isValid() || m_current.empty()) {
        m_status->clear();
        return;
    }
    const std::string pace = PaceText(m_done, m_total, m_clock.elapsed() / 1000.0);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    const QString name = QFile::decodeName(
        QByteArray::fromStdString(EscapeLineBreaks(m_current.substr(m_current.rfind('/') + 1))));
    const QString prefix = pace.empty() ? QString() : QString::fromStdString(pace) + ": ";
    const QFontMetrics metrics(m_status->font());
    // Only the name is shortened: in a 300 pixel label a 120 pixel prefix leaves it 180, and never
    // less than 0.
    m_status->setText(
        prefix +
        metrics.elidedText(name, Qt::ElideMiddle,
                           std::max(m_status->width() - metrics.horizontalAdvance(prefix), 0)));
}

void CRunLog::OnSave() {
    const QString path = m_chooseFile(this, "Save the log");
    if (!path.isEmpty() && !SaveTo(path)) {
        QMessageBox::warning(window(), window()->windowTitle(),
                             QString("The log could not be saved to %1.").arg(path));
    }
}
