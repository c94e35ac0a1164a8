/*
 * Builds a fixed-size dialog from a brand band and a grid with the version and the web site. The
 * constructor creates the labels once and leaves the version empty; showEvent fills it in each
 * time the dialog is shown. The site address comes from MySession.SiteUrl.
 */
#include "about.h"
#include "core/frameless.h"
#include "loginuser.h"

#include "core/session.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

TFrm_About::TFrm_About(QWidget* parent) : TMyFormDialog(parent, Frame::Single)
{
    setObjectName(QStringLiteral("TFrm_About"));
    setWindowTitle(QStringLiteral("关于我们"));
    setFixedSize(546, 358);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    Image1 = MyMakeBrandBand(this, QStringLiteral("条码标签打印 · 产品与客户目录"), nullptr);
    Image1->setFixedHeight(190);
    root->addWidget(Image1);
    auto* g = new QGridLayout;
    g->setContentsMargins(60, 30, 60, 30);
    g->setVerticalSpacing(16);
    g->addWidget(new QLabel(QStringLiteral("版本："), this), 0, 0, Qt::AlignRight);
    LB_Ver = new QLabel(this);
    g->addWidget(LB_Ver, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("官方网站："), this), 1, 0, Qt::AlignRight);
    LB_OfficialURL = new TMyClickLabel(MySession.SiteUrl, this);
    LB_OfficialURL->setCursor(Qt::PointingHandCursor);
    LB_OfficialURL->setToolTip(QStringLiteral("访问官方网站"));
    LB_OfficialURL->setStyleSheet(QStringLiteral("color:#1E63B5;"));
    g->addWidget(LB_OfficialURL, 1, 1);
    g->setColumnStretch(1, 1);
    root->addLayout(g);
    root->addStretch();
    // The clipboard gets the label's text, which was set at construction, while the browser is
    // given SiteUrl as it stands at the moment of the click.
    connect(LB_OfficialURL, &TMyClickLabel::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(LB_OfficialURL->text());
        MyOpenUrl(MySession.SiteUrl);
    });
}

void TFrm_About::showEvent(QShowEvent* e)
{
    TMyFormDialog::showEvent(e);
    // Shares the version line with the login dialog, so both show the same wording.
    LB_Ver->setText(TFrm_Clt_LoginUser::MyVersionLine());
}
