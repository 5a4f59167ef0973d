#include "ui/agreement_dialog.h"

#include "ui/accessible_names.h"
#include "ui/control_texts.h"
#include "ui/dialog_units.h"
#include "text/message_catalogue.h"
#include "text/ui_language.h"

#include <QFile>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QTextBrowser>
#include <QVBoxLayout>

// The policy documents live in a static library; naming their initialiser
// keeps the linker from dropping them.
static void InitPolicyResources()
{
    Q_INIT_RESOURCE(policy);
}

namespace {

constexpr int kAcceptId = 1;
constexpr int kDenyId = 2;
constexpr int kPolicyId = 1029;

constexpr MessageKey kTitleKey = 0x45;
constexpr MessageKey kAcceptKey = 0x46;
constexpr MessageKey kDenyKey = 0x47;

// Template 131, in dialog units.
constexpr int kDialogWidth = 378;
constexpr int kDialogHeight = 265;
constexpr int kMargin = 7;
constexpr int kButtonWidth = 50;
constexpr int kButtonHeight = 14;
constexpr int kButtonGap = 4;

// Where the policy names the maker's contact for requests.
constexpr char kContactPlaceholder[] = "@SUPPORT_CONTACT@";

// The contact as a link: an e-mail address opens a new message, anything
// else is taken as a web address.
QString ContactLink(const QString& contact)
{
    const bool address = contact.contains(QLatin1Char('@')) && !contact.contains(QLatin1Char(':'));
    const QString target = address ? QStringLiteral("mailto:") + contact : contact;
    return QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), contact.toHtmlEscaped());
}

QString PolicyHtml()
{
    InitPolicyResources();
    QFile file(IsJapaneseInterface() ? QStringLiteral(":/policy/privacy-policy.ja.html")
                                     : QStringLiteral(":/policy/privacy-policy.en.html"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll())
        .replace(QLatin1String(kContactPlaceholder), ContactLink(PrivacyContact()));
}

} // namespace

AgreementDialog::AgreementDialog(QWidget* parent)
    : QDialog(parent)
    , m_accept(new QPushButton(this))
    , m_deny(new QPushButton(this))
    , m_policy(new QTextBrowser(this))
{
    SetControlId(m_accept, kAcceptId);
    SetControlId(m_deny, kDenyId);
    SetControlId(m_policy, kPolicyId);

    m_accept->setDefault(true);
    connect(m_accept, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_deny, &QPushButton::clicked, this, &QDialog::reject);

    m_policy->setLineWrapMode(QTextEdit::WidgetWidth);
    // The contact link opens with a click; Tab leaves the view as the
    // template order says rather than stopping at the link.
    m_policy->setOpenExternalLinks(true);
    m_policy->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
    m_policy->setFocusPolicy(Qt::StrongFocus);
    m_policy->setTabChangesFocus(true);

    const QSize buttonSize = DialogUnitsSize(this, kButtonWidth, kButtonHeight);
    m_accept->setMinimumSize(buttonSize);
    m_deny->setMinimumSize(buttonSize);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_accept);
    buttons->addStretch();
    buttons->addWidget(m_deny);

    const QSize margin = DialogUnitsSize(this, kMargin, kMargin);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(margin.width(), margin.height(), margin.width(), margin.height());
    layout->setSpacing(DialogUnitsSize(this, 0, kButtonGap).height());
    layout->addWidget(m_policy, 1);
    layout->addLayout(buttons);

    setTabOrder(m_accept, m_deny);
    setTabOrder(m_deny, m_policy);
    // The dialog can be resized, so it never starts larger than the screen:
    // its buttons and scroll bar stay within reach.
    QSize size = DialogUnitsSize(this, kDialogWidth, kDialogHeight);
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);
}

QString PrivacyContact()
{
    return QStringLiteral(QTR5800_SUPPORT_CONTACT);
}

void AgreementDialog::showEvent(QShowEvent* event)
{
    if (!event->spontaneous()) {
        setWindowTitle(GetCatalogueText(kTitleKey).toString());
        m_policy->setHtml(PolicyHtml());
        m_policy->moveCursor(QTextCursor::Start);
        m_policy->verticalScrollBar()->setValue(0);
        m_accept->setText(GetCatalogueText(kAcceptKey).toString());
        m_deny->setText(GetCatalogueText(kDenyKey).toString());
        NameControlsForScreenReaders(this, {});
        m_policy->setAccessibleName(windowTitle());
        m_accept->setFocus();
        layout()->activate();
    }
    QDialog::showEvent(event);
}
