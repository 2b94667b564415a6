#include "app/window/home_page_widgets.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>

#include "app/window/home_page_texts.h"

namespace duvo {

namespace {

QIcon plusIcon() {
  QPixmap pixmap(48, 48);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::white, 5, Qt::SolidLine, Qt::RoundCap));
  painter.drawLine(24, 12, 24, 36);
  painter.drawLine(12, 24, 36, 24);
  return QIcon(pixmap);
}

QPushButton* makeButton(QWidget* parent, const char* objectName, const QString& text,
                    const QString& description) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(objectName));
  b->setAccessibleName(text);
  b->setAccessibleDescription(description);
  b->setFocusPolicy(Qt::StrongFocus);
  return b;
}

// The heading elided to its section as drawn: the style sheet's padding and bold font are
// not counted by every Qt's own eliding, so a long heading would be cut instead.
class ElidingHeader : public QHeaderView {
 public:
  using QHeaderView::QHeaderView;

 protected:
  void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    // The section's padding (6 px each side), its border, and the style's own margin.
    const int room = sectionSize(logicalIndex) - 2 * 6 - 2 - 8;
    option->text = fontMetrics().elidedText(option->text, Qt::ElideRight, std::max(room, 0));
  }
};

}  // namespace

HomePageWidgets HomePageWidgets::build(QMainWindow& window, const QString& titleText) {
  HomePageWidgets w{};
  auto* central = new QWidget(&window);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  w.title = new QLabel(titleText, central);
  w.title->setObjectName("topBar");
  w.title->setAccessibleName(titleText);
  w.title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  layout->addWidget(w.title);

  // What the user reads scrolls when the window is too small for it; the list scrolls itself.
  w.messages = new QScrollArea(central);
  w.messages->setObjectName("messages");
  w.messages->setWidgetResizable(true);
  w.messages->setFrameShape(QFrame::NoFrame);
  w.messages->setFocusPolicy(Qt::NoFocus);  // a place to read, not a stop for Tab
  w.messages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* top = new QWidget(w.messages);
  auto* content = w.content = new QVBoxLayout(top);
  w.messages->setWidget(top);
  layout->addWidget(w.messages, 1);

  // The workbook of the next run, and the way to choose another.
  auto* workbookRow = new QHBoxLayout();
  w.workbook = new QLabel(top);
  w.workbook->setObjectName("workbook");
  w.workbook->setWordWrap(true);
  w.workbook->setTextFormat(Qt::RichText);
  w.workbook->setTextInteractionFlags(Qt::TextSelectableByMouse);
  w.workbook->setAccessibleName(QStringLiteral("Werkmap"));
  workbookRow->addWidget(w.workbook, 1);
  w.choose = makeButton(top, "choose", home_page_texts::chooseLabel(),
                    home_page_texts::chooseDescription());
  w.choose->setAccessibleName(home_page_texts::chooseName());
  workbookRow->addWidget(w.choose, 0, Qt::AlignTop);
  content->addLayout(workbookRow);

  w.body = new QLabel(home_page_texts::idle(), top);
  w.body->setObjectName("status");
  w.body->setAlignment(Qt::AlignCenter);
  w.body->setWordWrap(true);
  w.body->setTextFormat(Qt::PlainText);
  w.body->setTextInteractionFlags(Qt::TextSelectableByMouse);
  w.body->setAccessibleName(QStringLiteral("Status"));
  content->addWidget(w.body);

  auto* progressRow = new QHBoxLayout();
  w.progress = new QProgressBar(top);
  w.progress->setTextVisible(false);
  w.progress->setAccessibleName(home_page_texts::progressName());
  w.progress->hide();
  progressRow->addWidget(w.progress, 1);
  w.stop = makeButton(top, "stop", home_page_texts::stopLabel(),
                  home_page_texts::stopDescription());
  w.stop->setToolTip(home_page_texts::stopTip());
  w.stop->hide();
  progressRow->addWidget(w.stop);
  content->addLayout(progressRow);

  auto* actionRow = new QHBoxLayout();
  w.replace = makeButton(top, "replace", home_page_texts::replaceLabel(),
                     home_page_texts::replaceDescription());
  w.replace->hide();
  actionRow->addWidget(w.replace);
  for (std::size_t i = 0; i < w.sheetChoices.size(); ++i) {
    w.sheetChoices[i] = makeButton(top, "sheetChoice", QString(), QString());
    w.sheetChoices[i]->setObjectName(QStringLiteral("sheetChoice%1").arg(i));
    w.sheetChoices[i]->setProperty("sheetChoice", true);
    w.sheetChoices[i]->hide();
    actionRow->addWidget(w.sheetChoices[i]);
  }
  w.detailsButton = makeButton(top, "detailsButton", QStringLiteral("Details"),
                           home_page_texts::detailsDescription());
  w.detailsButton->setCheckable(true);
  w.detailsButton->hide();
  actionRow->addWidget(w.detailsButton);
  actionRow->addStretch(1);
  content->addLayout(actionRow);

  w.details = new QPlainTextEdit(top);
  w.details->setObjectName("details");
  w.details->setReadOnly(true);
  w.details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  w.details->setAccessibleName(home_page_texts::detailsName());
  w.details->setMaximumHeight(110);
  w.details->setTabChangesFocus(true);
  w.details->hide();
  content->addWidget(w.details);

  // The files written, each a button that opens it, and their folder.
  w.files = new QWidget(top);
  w.files->setObjectName("files");
  // Two lines: the files and their folder; the list on paper below them (one line would
  // not fit a narrow window).
  auto* filesLines = new QVBoxLayout(w.files);
  filesLines->setContentsMargins(0, 0, 0, 0);
  filesLines->setSpacing(2);
  auto* filesRow = new QHBoxLayout();
  filesRow->setSpacing(4);
  filesLines->addLayout(filesRow);
  auto* paperRow = new QHBoxLayout();
  paperRow->setSpacing(4);
  filesLines->addLayout(paperRow);
  w.filesRow = filesRow;
  w.paperRow = paperRow;
  filesRow->addWidget(new QLabel(home_page_texts::writtenLabel(), w.files));
  const QString names[4] = {QStringLiteral("vorn.html"), QStringLiteral("vorn.ods"),
                            QStringLiteral("vorn.xlsx"), home_page_texts::showFolder()};
  for (int i = 0; i < 4; ++i) {
    w.links[static_cast<std::size_t>(i)] =
        makeButton(w.files, "fileLink", names[i],
               i < 3 ? home_page_texts::opens(names[i])
                     : home_page_texts::showFolderDescription());
    w.links[static_cast<std::size_t>(i)]->setProperty("link", true);
    w.links[static_cast<std::size_t>(i)]->setCursor(Qt::PointingHandCursor);
    filesRow->addWidget(w.links[static_cast<std::size_t>(i)]);
  }
  w.print = makeButton(w.files, "print", home_page_texts::printLabel(),
                       home_page_texts::printDescription());
  w.print->setProperty("link", true);
  w.preview = makeButton(w.files, "preview", home_page_texts::previewLabel(),
                         home_page_texts::previewDescription());
  w.preview->setProperty("link", true);
  filesRow->addWidget(w.print);
  filesRow->addWidget(w.preview);
  filesRow->addStretch(1);
  paperRow->addStretch(1);
  w.files->hide();
  content->addWidget(w.files);
  w.openFailed = new QLabel(top);
  w.openFailed->setObjectName("openFailed");
  w.openFailed->setWordWrap(true);
  w.openFailed->hide();
  content->addWidget(w.openFailed);
  content->addStretch(1);

  // The list, from the run's own packages; rows of one height, laid out only as shown. It is
  // one stop for Tab: the arrows move inside it.
  w.model = new PackingListModel(&window);
  w.list = new QTableView(central);
  w.list->setObjectName("packingList");
  w.list->setModel(w.model);
  w.list->setAccessibleName(QStringLiteral("Pakkettenlijst"));
  w.list->setSelectionBehavior(QAbstractItemView::SelectRows);
  w.list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  w.list->setTabKeyNavigation(false);
  w.list->setWordWrap(false);
  w.list->setHorizontalHeader(new ElidingHeader(Qt::Horizontal, w.list));
  w.list->verticalHeader()->hide();
  w.list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  w.list->verticalHeader()->setDefaultSectionSize(w.list->fontMetrics().height() + 6);
  // Bold by its font, not by the style sheet: the heading is elided with the font it is drawn in.
  QFont headingFont = w.list->horizontalHeader()->font();
  headingFont.setBold(true);
  w.list->horizontalHeader()->setFont(headingFont);
  // The names as wide as they need (the window decides, see MyHomePage), "Verdeling" next to
  // them and the rest of the width.
  w.list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
  w.list->horizontalHeader()->setStretchLastSection(true);
  w.list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  w.list->horizontalHeader()->setTextElideMode(Qt::ElideRight);
  w.list->setTextElideMode(Qt::ElideRight);
  w.list->hide();
  auto* listBox = w.listBox = new QVBoxLayout();
  listBox->setSpacing(4);

  // Over a list that is not the outcome on screen: when it was made.
  w.listCaption = new QLabel(central);
  w.listCaption->setObjectName("listCaption");
  w.listCaption->setAccessibleName(home_page_texts::earlierListName());
  w.listCaption->hide();
  listBox->addWidget(w.listCaption);

  // Ctrl+F: find a package, shop or article anywhere in the list.
  w.findBar = new QWidget(central);
  w.findBar->setObjectName("findBar");
  auto* findRow = new QHBoxLayout(w.findBar);
  findRow->setContentsMargins(0, 0, 0, 0);
  findRow->setSpacing(6);
  w.findField = new QLineEdit(w.findBar);
  w.findField->setObjectName("findField");
  w.findField->setPlaceholderText(home_page_texts::findPlaceholder());
  w.findField->setAccessibleName(home_page_texts::findName());
  w.findField->setClearButtonEnabled(true);
  findRow->addWidget(w.findField, 1);
  w.findCount = new QLabel(w.findBar);
  w.findCount->setObjectName("findCount");
  findRow->addWidget(w.findCount);
  w.findPrevious = makeButton(w.findBar, "findPrevious", home_page_texts::previousLabel(),
                              home_page_texts::previousDescription());
  w.findNext = makeButton(w.findBar, "findNext", home_page_texts::nextLabel(),
                          home_page_texts::nextDescription());
  findRow->addWidget(w.findPrevious);
  findRow->addWidget(w.findNext);
  w.findBar->hide();
  listBox->addWidget(w.findBar);
  listBox->addWidget(w.list);
  layout->addLayout(listBox, 1);
  window.setCentralWidget(central);

  w.button = new QToolButton(central);
  w.button->setObjectName("increment");
  w.button->setToolTip(QStringLiteral("Increment"));
  w.button->setAccessibleName(home_page_texts::runName());
  w.button->setAccessibleDescription(QStringLiteral(
      "Leest de werkmap en schrijft vorn.html, vorn.ods en vorn.xlsx ernaast (Enter)"));
  w.button->setIcon(plusIcon());
  w.button->setIconSize(QSize(28, 28));
  w.button->setFixedSize(kButtonSize, kButtonSize);
  w.button->setCursor(Qt::PointingHandCursor);
  w.button->setFocusPolicy(Qt::StrongFocus);
  // Round: half its size as the radius (the colours are the look's).
  w.button->setStyleSheet(QStringLiteral("QToolButton#increment { border-radius: %1px; }")
                              .arg(kButtonSize / 2));

  w.setCompact(false);

  // Tab goes as the eye does: the workbook, the run and its controls, the files, the list.
  QWidget* order[] = {w.choose, w.button, w.stop, w.replace, w.sheetChoices[0], w.sheetChoices[1],
                      w.sheetChoices[2], w.detailsButton, w.details,
                      w.links[0], w.links[1], w.links[2], w.links[3], w.print, w.preview, w.findField,
                      w.findPrevious, w.findNext, w.list};
  for (std::size_t i = 0; i + 1 < std::size(order); ++i) QWidget::setTabOrder(order[i], order[i + 1]);
  return w;
}

void HomePageWidgets::setCompact(bool isCompact) {
  compact = isCompact;
  if (title->property("compact").toBool() != compact) {
    title->setProperty("compact", compact);
    title->style()->unpolish(title);
    title->style()->polish(title);
  }
  // The bar's padding, here rather than in the style sheet, which keeps the first it set.
  title->setContentsMargins(16, compact ? 8 : 16, 16, compact ? 8 : 16);
  content->setContentsMargins(16, compact ? 6 : 12, 16, 4);
  content->setSpacing(compact ? 6 : 10);
  // The list ends above the round button.
  listBox->setContentsMargins(16, 0, 16, kButtonSize + buttonMargin() + (compact ? 4 : 8));
}

void HomePageWidgets::fitFiles(int width) {
  int needed = 0;
  int items = 0;
  for (QWidget* child : files->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isVisibleTo(files)) {
      needed += child->sizeHint().width();
      ++items;
    }
  }
  needed += filesRow->spacing() * std::max(0, items - 1);
  const bool together = needed <= width;
  QHBoxLayout* into = together ? filesRow : paperRow;
  if (into->indexOf(print) >= 0) return;
  // Before the line's stretch.
  into->insertWidget(into->count() - 1, print);
  into->insertWidget(into->count() - 1, preview);
}

}  // namespace duvo
