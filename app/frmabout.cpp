// SPDX-License-Identifier: MIT
#include "app/frmabout.h"

#include "base/apptitle.h"
#include "base/mainwindow.h"
#include "base/screen.h"

#include <QApplication>
#include <QFileInfo>
#include <QTextBrowser>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

// A top-level window with no parent, so it is not hidden along with the main window. It copies the
// main window's icon, which the main window sets in its own constructor.
frmAbout::frmAbout(MainWindow& main)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
    , m_main(main) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(kAppTitle);
    setWindowIcon(main.window()->windowIcon());
    resize(px(6465), px(1380));

    WebBrowser1 = new QTextBrowser(this);
    WebBrowser1->setObjectName(QStringLiteral("WebBrowser1"));
    WebBrowser1->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(WebBrowser1);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(3000);
    // Single shot: each showAbout starts one three-second countdown, and starting it again while
    // it runs restarts it.
    Timer1->setSingleShot(true);
    connect(Timer1, &QTimer::timeout, this, &frmAbout::Timer1_Timer);

    Form_Load();
}

void frmAbout::Form_Load() {
    const QString page = m_main.helpPage();
    // A missing or unreadable page is named in the window instead, HTML-escaped so a path
    // containing & or < shows as written.
    if (QFileInfo(page).isReadable())
        WebBrowser1->setSource(QUrl::fromLocalFile(page));
    else
        WebBrowser1->setHtml(
            QStringLiteral("<p>The help page <b>%1</b> could not be opened.</p>").arg(page.toHtmlEscaped()));
}

void frmAbout::showAbout() {
    show();
    raise();
    Timer1->start();
}

void frmAbout::Timer1_Timer() {
    hide();
    // The splitter or the zip dialog may have hidden the main window meanwhile; it comes back when they close.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w != m_main.window() && w->isVisible())
            return;
    m_main.window()->show();
}
