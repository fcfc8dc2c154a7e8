/*
 * Builds the page of Qt controls for the running times, sweep interval, leader page choices and
 * file rooms, and keeps it in step with the settings and the console model. Construction creates
 * the controls once and then runs sync(), which copies settings and model state into them. Edits
 * travel the other way: a box that loses the focus goes through eventFilter() to its registered
 * check, while clicks go straight to a setting or to `m_page`. Nearly every such path ends in
 * sync(), so the display is derived from the shared state and is not a second copy of it.
 */
#include "forms/system_page_widget.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "forms/qt_ui.h"
#include "page_parts.h"
#include "pictures.h"

namespace forms {
namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The mask only forces two digits, a colon and two digits, so "29:75" can still be typed. Whether
// the time is acceptable is decided by the check that runs when the box is left.
QLineEdit* time_box(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setInputMask("99:99");
  e->setFixedWidth(70);
  return e;
}

// Only labels that are given a name get an object name; `name` may be left null for plain
// captions.
QLabel* label(QWidget* parent, const QString& text, const char* name = nullptr) {
  auto* l = new QLabel(text, parent);
  if (name) l->setObjectName(name);
  return l;
}

// A masked box selects its whole value when entered, by the keyboard or by a
// click, so that what is typed replaces it.
class SelectOnEntry final : public QObject {
 public:
  using QObject::QObject;

 protected:
  // The cast relies on this filter being installed on QLineEdit objects only. The event is merely
  // observed: returning false lets the box do its own focus handling. With `e` as the timer's
  // context, the call is dropped if the box is destroyed first.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) {
      auto* e = static_cast<QLineEdit*>(watched);
      // After the click that gave the focus has placed the cursor.
      QTimer::singleShot(0, e, [e] {
        // The focus may have moved on before the timer fires; selecting then would mark text in a
        // box nobody is in.
        if (e->hasFocus()) e->selectAll();
      });
    }
    return false;
  }
};

// While a box whose check refused its entry takes the focus back, the mouse
// press that took the focus away is eaten: the button, list or tab it was
// meant for must not act on a value that was turned down.
class RefusedClickGuard final : public QObject {
 public:
  using QObject::QObject;
  QWidget* refused = nullptr;

 protected:
  // Installed on the application, this sees the events of every object, so it must let everything
  // through while `refused` is null. Clicks on the refused box itself still work, keyboard events
  // are untouched, and objects that are not widgets pass. Returning true is what swallows the
  // press, double click or release.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!refused || watched == refused || !watched->isWidgetType()) return false;
    const QEvent::Type t = event->type();
    return t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick || t == QEvent::MouseButtonRelease;
  }
};

// Unchanged text is not written again, because setText() also resets the cursor and the undo
// history. It does not emit textEdited either, so filling a box from here never looks like typing.
void set_text(QLineEdit* e, const std::string& text) {
  if (e->hasFocus()) return;  // the operator is typing there
  QString t = QString::fromStdString(text);
  if (e->text() != t) e->setText(t);
}

}  // namespace

// The four objects are held by reference and must outlive the page. The click guard is made first
// because eventFilter() uses it without a null test, and build() must finish before sync(), which
// dereferences the controls. Filter and guard need a QApplication to exist already.
SystemPageWidget::SystemPageWidget(engine::ConsoleModel& model, engine::QanProperties& props,
                                   records::MainProps& main, console::SystemPage& page, QWidget* parent)
    : QWidget(parent), m_model(model), m_props(props), m_main(main), m_page(page) {
  setObjectName("pg1_system");
  m_click_guard = new RefusedClickGuard(this);
  qApp->installEventFilter(m_click_guard);
  build();
  sync();
}

// Button ids start at 1 so that they equal the stored setting values: for {"Keep with Document",
// "Drop from Document"} the ids are 1 and 2, and sync() marks the button whose id matches.
// Reordering the options therefore changes what a stored value means. The new group is handed back
// through `group` and belongs to the box.
QWidget* SystemPageWidget::group_box(const QString& title, QButtonGroup*& group, const QStringList& options) {
  auto* box = new QGroupBox(title, this);
  auto* lay = new QVBoxLayout(box);
  group = new QButtonGroup(box);
  for (int i = 0; i < options.size(); ++i) {
    auto* r = new QRadioButton(options[i], box);
    group->addButton(r, i + 1);
    lay->addWidget(r);
  }
  return box;
}

// `leave` returns true when the focus may go. There is one check per widget: registering a second
// one for the same box replaces the first.
void SystemPageWidget::on_leave(QWidget* box, const std::function<bool()>& leave) {
  m_leave[box] = leave;
  box->installEventFilter(this);
}

// Runs the registered check when a box loses the focus, refreshes the page, and on a refusal
// brings the user back to the box. The event itself is still passed on, so the widget finishes its
// normal focus handling in both cases.
bool SystemPageWidget::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && !m_in_leave) {
    auto it = m_leave.find(watched);
    if (it != m_leave.end()) {
      // A box's check may show a message, which takes the focus again.
      m_in_leave = true;
      // Cleared first so that a refusal can never show text left over from an earlier box;
      // check_entry() fills it when it refuses.
      m_refused_text.clear();
      const bool may_leave = it->second();
      m_in_leave = false;
      // Has to come before the refused text is put back: check_entry() has restored the old
      // setting by now, and sync() would write that over the entry the user is to correct.
      sync();
      if (!may_leave) {
        auto* w = static_cast<QWidget*>(watched);
        // Null for check boxes and combo boxes, which have no refused text to restore or select.
        auto* e = qobject_cast<QLineEdit*>(w);
        if (e) e->setText(m_refused_text);
        auto* guard = static_cast<RefusedClickGuard*>(m_click_guard);
        guard->refused = w;
        // The focus change is still in progress inside this event, so taking the focus back waits
        // until the event loop runs again. The guard stays armed for just that gap and is released
        // once the box has the focus.
        QTimer::singleShot(0, w, [w, e, guard] {
          w->setFocus();
          if (e) e->selectAll();
          guard->refused = nullptr;
        });
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// The checks read and may correct the setting itself, so the entry is stored there before `check`
// runs. With "07:00" stored and "29:00" entered, acceptance leaves "29:00" or its corrected form
// in the setting; refusal puts "07:00" back and keeps the other text for the box. Callers name T
// explicitly because it cannot be deduced from a lambda passed as a std::function.
template <typename T>
bool SystemPageWidget::check_entry(T& field, T entered, const std::function<bool()>& check,
                                   const std::function<QString(const T&)>& shown) {
  T kept = field;
  field = std::move(entered);
  if (check()) return true;
  // The box keeps the refused entry (as corrected) and the focus; the
  // settings, which an exit saves and the cycle reads, keep the last value
  // let through.
  m_refused_text = shown(field);
  field = std::move(kept);
  return false;
}

// Meant to run once: it creates the controls, fills the two lists that sync() uses to lock the
// page, and then wires the signals and leave checks. Values are not loaded here.
void SystemPageWidget::build() {
  auto* grid = new QGridLayout(scrolled_body(this));

  auto* times = new QGroupBox(this);
  auto* tl = new QGridLayout(times);
  tl->addWidget(label(times, "     Running Times (using 24 hour clock)    "), 0, 0, 1, 3);
  txt_start = time_box(times, "txt_start");
  txt_end = time_box(times, "txt_end");
  tl->addWidget(label(times, "Start Time:"), 1, 0);
  tl->addWidget(txt_start, 1, 1);
  auto* ex1 = label(times, "(example - 07:00)");
  tl->addWidget(ex1, 1, 2);
  tl->addWidget(label(times, "EndTime:"), 2, 0);
  tl->addWidget(txt_end, 2, 1);
  auto* ex2 = label(times, "(example - 18:00)");
  tl->addWidget(ex2, 2, 2);
  m_hidden_when_running.insert(m_hidden_when_running.end(), {ex1, ex2});

  auto* ocr = new QGroupBox("OCR Later", this);
  auto* ol = new QGridLayout(ocr);
  txt_ocr_start = time_box(ocr, "txt_ocr_start");
  txt_ocr_end = time_box(ocr, "txt_ocr_end");
  ol->addWidget(label(ocr, "Start Time:"), 0, 0);
  ol->addWidget(txt_ocr_start, 0, 1);
  ol->addWidget(label(ocr, "EndTime:"), 1, 0);
  ol->addWidget(txt_ocr_end, 1, 1);

  auto* batch = new QGroupBox("BATCH and TEMPLATE Processing", this);
  auto* bl = new QGridLayout(batch);
  txt_batch_start = time_box(batch, "txt_batch_start");
  txt_batch_end = time_box(batch, "txt_batch_end");
  bl->addWidget(label(batch, "Start Time:"), 0, 0);
  bl->addWidget(txt_batch_start, 0, 1);
  bl->addWidget(label(batch, "EndTime:"), 1, 0);
  bl->addWidget(txt_batch_end, 1, 1);

  auto* sweep = new QWidget(this);
  auto* sl = new QHBoxLayout(sweep);
  txt_seconds = new QLineEdit(sweep);
  txt_seconds->setObjectName("txt_seconds");
  txt_seconds->setInputMask("999");
  txt_seconds->setFixedWidth(60);
  sl->addWidget(label(sweep, "Sweep every "));
  sl->addWidget(txt_seconds);
  sl->addWidget(label(sweep, "seconds"));
  chk_autostart = new QCheckBox("  Autostart on Load", sweep);
  chk_autostart->setObjectName("chk_autostart");
  sl->addWidget(chk_autostart);
  sl->addStretch();

  auto* prio_frame = new QWidget(this);
  auto* pl = new QVBoxLayout(prio_frame);
  pl->addWidget(label(prio_frame, "Which has higher priority?"));
  pl->addWidget(group_box("", opg_priority, {"OCR Later", "BATCH and TEMPLATE"}));
  auto* ldr1 = group_box(" What to do with Leader Pages  during Batch Processing?", opg_rmv_ldr_page,
                         {"Keep with Document", "Drop from Document"});
  auto* ldr2 = group_box(" What to do with Leader Pages during RazevOdor?", ss_rmv_ldr_page,
                         {"Keep with Document", "Drop from Document"});

  auto* ind = new QGroupBox(this);
  auto* il = new QVBoxLayout(ind);
  il->addWidget(label(ind, "Current Batch Processing Indicator"));
  txt_batch_indicator = new QLineEdit(ind);
  txt_batch_indicator->setObjectName("txt_batch_indicator");
  txt_batch_indicator->setMaxLength(30);
  il->addWidget(txt_batch_indicator);
  il->addWidget(label(ind, "(Only Alphabetic characters allowed. Indicator can be different for each File Room)"));
  il->addWidget(label(ind, "If Drawer Name not found on BATCH Leader Page, use this Default Drawer"));
  cbo_defdrawer = new QComboBox(ind);
  cbo_defdrawer->setObjectName("cbo_defdrawer");
  il->addWidget(cbo_defdrawer);
  il->addWidget(label(ind, "with this Default Folder"));
  cbo_deffolder = new QComboBox(ind);
  cbo_deffolder->setObjectName("cbo_deffolder");
  il->addWidget(cbo_deffolder);
  auto* crt = new QWidget(ind);
  auto* cl = new QHBoxLayout(crt);
  cl->setContentsMargins(0, 0, 0, 0);
  chk_create_from_template = new QCheckBox(crt);
  chk_create_from_template->setObjectName("chk_create_from_template");
  lbl_create_from_template = label(crt, "      Create DRAWER/FOLDER with Template/Batch Processing ");
  cl->addWidget(chk_create_from_template);
  cl->addWidget(lbl_create_from_template);
  cl->addStretch();
  il->addWidget(crt);

  lbl_storage_notice1 = label(this, "", "lbl_storage_notice1");
  lbl_storage_notice1->setWordWrap(true);

  auto* rooms = new QGroupBox(this);
  auto* rl = new QGridLayout(rooms);
  auto* which = label(rooms, "Which File Room are these settings for?");
  rl->addWidget(which, 0, 0, 1, 3);
  cbo_filerooms = new QComboBox(rooms);
  cbo_filerooms->setObjectName("cbo_filerooms");
  cbo_filerooms->setMinimumWidth(380);
  rl->addWidget(cbo_filerooms, 1, 0);
  cmd_fileroom = new QPushButton(rooms);
  cmd_fileroom->setObjectName("cmd_fileroom");
  cmd_fileroom->setIcon(picture_icon("open_folder.gif", 24));
  cmd_fileroom->setToolTip(" Click to browse and select File Room Directory. ");
  rl->addWidget(cmd_fileroom, 1, 1);
  cmd_delete_fr = new QPushButton("Remove from list", rooms);
  cmd_delete_fr->setObjectName("cmd_delete_fr");
  rl->addWidget(cmd_delete_fr, 1, 2);

  cmd_togglerun = new QPushButton(rooms);
  cmd_togglerun->setObjectName("cmd_togglerun");
  cmd_togglerun->setIconSize(QSize(40, 40));
  cmd_togglerun->setMinimumHeight(56);
  cmd_togglerun->setMinimumWidth(380);
  rl->addWidget(cmd_togglerun, 2, 0, 1, 3);

  auto* count_row = new QWidget(rooms);
  auto* crl = new QHBoxLayout(count_row);
  crl->addWidget(label(count_row, "Countdown"));
  // The "180" is only a starting text; the first sync() replaces it with the real countdown.
  lbl_countdown = label(count_row, "180", "lbl_countdown");
  crl->addWidget(lbl_countdown);
  img_animated_gif = label(count_row, "", "img_animated_gif");
  img_animated_gif->setFixedSize(52, 52);
  crl->addWidget(img_animated_gif);
  crl->addStretch();
  crl->addWidget(label(count_row, "QAN", "Label4"));
  rl->addWidget(count_row, 3, 0, 1, 3);
  // This text stays as set here, since sync() only shows or hides the label, whereas the two
  // labels below also get new text.
  lbl_importing = label(rooms, q(engine::kLabelImporting), "lbl_importing");
  lbl_importing->setStyleSheet("QLabel { color: #a00000; font-weight: bold; }");
  rl->addWidget(lbl_importing, 4, 0, 1, 3);
  lbl_wakeup = label(rooms, q(engine::kLabelWakeupDesign), "lbl_wakeup");
  rl->addWidget(lbl_wakeup, 5, 0, 1, 3);
  lbl_currenttask = label(rooms, q(engine::kLabelCurrentTaskDesign), "lbl_currenttask");
  rl->addWidget(lbl_currenttask, 6, 0, 1, 3);
  cmd_exit = new QPushButton(qt_caption("Stop QAN and \\<Exit"), rooms);
  cmd_exit->setObjectName("cmd_exit");
  QIcon door;
  // One icon carries both pictures; Qt switches to the second by itself when sync() disables the
  // button.
  door.addPixmap(picture("exit door.gif", 32), QIcon::Normal);
  door.addPixmap(picture("graphics/disabled/dis_door.png", 32), QIcon::Disabled);
  cmd_exit->setIcon(door);
  cmd_exit->setIconSize(QSize(32, 32));
  rl->addWidget(cmd_exit, 7, 0, 1, 3);
  // The empty last row takes the spare height, which keeps the controls above it together at the
  // top.
  rl->setRowStretch(8, 1);

  grid->addWidget(times, 0, 0);
  grid->addWidget(ocr, 1, 0);
  grid->addWidget(batch, 2, 0);
  grid->addWidget(sweep, 3, 0, 1, 2);
  grid->addWidget(prio_frame, 0, 1);
  grid->addWidget(ldr1, 1, 1);
  grid->addWidget(ldr2, 2, 1);
  grid->addWidget(ind, 4, 0, 1, 2);
  grid->addWidget(lbl_storage_notice1, 5, 0, 1, 2);
  grid->addWidget(rooms, 0, 2, 6, 1);
  grid->setRowStretch(6, 1);

  m_hidden_when_running.insert(m_hidden_when_running.end(),
                               {which, cbo_filerooms, cmd_fileroom, cmd_delete_fr, prio_frame, ldr1, ldr2, ind});
  // These stay readable while the page is locked and are only disabled, unlike the list above,
  // whose widgets disappear.
  m_disabled_when_running = {txt_start, txt_end, txt_ocr_start, txt_ocr_end,
                             txt_batch_start, txt_batch_end, txt_seconds, chk_autostart};
  // Hidden controls keep their place, so that nothing else on the page moves
  // when monitoring starts.
  for (QWidget* w : m_hidden_when_running) {
    // The list must be complete by this point: a widget added to it later would not keep its space
    // and would shift the page when hidden.
    QSizePolicy policy = w->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    w->setSizePolicy(policy);
  }

  // Ties a control to the id its check is called with and to the setting it edits. All three
  // entries of a row must speak of the same time, or one box would be checked against another's
  // value.
  struct Box {
    QLineEdit* edit;
    engine::TimeBox box;
    std::string engine::QanProperties::*field;
  };
  const Box boxes[] = {
      {txt_start, engine::TimeBox::QanStart, &engine::QanProperties::qan_start},
      {txt_end, engine::TimeBox::QanEnd, &engine::QanProperties::qan_end},
      {txt_ocr_start, engine::TimeBox::OcrStart, &engine::QanProperties::ocr_start},
      {txt_ocr_end, engine::TimeBox::OcrEnd, &engine::QanProperties::ocr_end},
      {txt_batch_start, engine::TimeBox::BatchStart, &engine::QanProperties::batch_start},
      {txt_batch_end, engine::TimeBox::BatchEnd, &engine::QanProperties::batch_end},
  };
  auto as_text = [](const std::string& v) { return QString::fromStdString(v); };
  auto* select_on_entry = new SelectOnEntry(this);
  for (const Box& b : boxes) {
    // Copied out because the leave check outlives this function, while `b` refers to an array that
    // ends with it.
    auto field = b.field;
    auto which_box = b.box;
    b.edit->installEventFilter(select_on_entry);
    // The masked text with its blanks: the corrections work on positions.
    on_leave(b.edit, [this, field, which_box, as_text, e = b.edit] {
      // For an entry with its first digit left blank, displayText() gives the five characters "
      // 7:00", where text() would drop the blank and give "7:00", moving every later character one
      // place.
      return check_entry<std::string>(m_props.*field, e->displayText().toStdString(),
                                      [&] { return m_page.leave_time_box(which_box).may_leave; }, as_text);
    });
  }
  txt_seconds->installEventFilter(select_on_entry);
  on_leave(txt_seconds, [this] {
    // An empty box converts to 0, so the check gets 0 and has to decide about it.
    return check_entry<int>(m_props.sweepsecs, txt_seconds->text().trimmed().toInt(),
                            [&] { return m_page.leave_seconds().may_leave; },
                            [](const int& v) { return QString::number(v); });
  });
  // setText() puts the cursor at the end, so its position is saved and restored: typing "x"
  // between A and B gives "AXB" with the cursor still after the X. textEdited comes only from the
  // user's edits, so the call does not trigger this handler again.
  connect(txt_batch_indicator, &QLineEdit::textEdited, this, [this](const QString& t) {
    const int pos = txt_batch_indicator->cursorPosition();
    txt_batch_indicator->setText(t.toUpper());  // upper-cased as typed
    txt_batch_indicator->setCursorPosition(pos);
  });
  on_leave(txt_batch_indicator, [this, as_text] {
    // Upper-cased again because a value that sync() loaded from the settings has not passed
    // through the typing handler.
    return check_entry<std::string>(m_props.batch_ind,
                                    txt_batch_indicator->text().toUpper().toStdString(),
                                    [&] { return m_page.leave_batch_indicator().may_leave; }, as_text);
  });
  // `clicked` is emitted for the user's clicks but not for setChecked(), so sync() can set the box
  // without writing back to the setting.
  connect(chk_autostart, &QCheckBox::clicked, this, [this](bool on) { m_props.autostart = on ? 1 : 0; });
  // Nothing can be refused here; leaving merely gives the page its turn, and eventFilter() does
  // the sync() afterwards.
  on_leave(chk_autostart, [this] {
    m_page.leave_autostart();
    return true;
  });
  connect(chk_create_from_template, &QCheckBox::clicked, this, [this](bool on) {
    m_page.click_create_from_template(on);
    sync();
  });
  on_leave(chk_create_from_template, [this] {
    m_page.leave_create_from_template();
    return true;
  });
  for (QComboBox* c : {cbo_defdrawer, cbo_deffolder})
    on_leave(c, [this] {
      m_page.leave_defaults();
      return true;
    });
  connect(opg_priority, &QButtonGroup::idClicked, this, [this](int id) { m_page.choose_priority(id); sync(); });
  connect(opg_rmv_ldr_page, &QButtonGroup::idClicked, this, [this](int id) { m_page.choose_batch_leader(id); sync(); });
  connect(ss_rmv_ldr_page, &QButtonGroup::idClicked, this, [this](int id) { m_page.choose_razevodor_leader(id); sync(); });
  connect(cbo_filerooms, &QComboBox::activated, this, [this](int row) {
    // A negative row means no entry, and the cast below would turn -1 into a huge index. The row
    // can be passed on as it is because sync() fills the list in the order of `m_model.filerooms`.
    if (m_syncing || row < 0) return;
    m_page.switch_fileroom(static_cast<std::size_t>(row));
    sync();
    cmd_togglerun->setFocus();
  });
  connect(cmd_fileroom, &QPushButton::clicked, this, [this] { m_page.add_fileroom(); sync(); });
  connect(cmd_delete_fr, &QPushButton::clicked, this, [this] { m_page.remove_fileroom(); sync(); });
  connect(cmd_togglerun, &QPushButton::clicked, this, [this] { m_page.toggle_run(); sync(); });
  connect(cmd_exit, &QPushButton::clicked, this, [this] { m_page.exit(); });
}

// Copies in one direction only, from settings and model to the controls, and can be repeated at
// any time: texts and lists are compared before they are replaced, and a box with the focus keeps
// what is being typed.
void SystemPageWidget::sync() {
  m_syncing = true;
  const auto& s = m_model.system;
  set_text(txt_start, m_props.qan_start);
  set_text(txt_end, m_props.qan_end);
  set_text(txt_ocr_start, m_props.ocr_start);
  set_text(txt_ocr_end, m_props.ocr_end);
  set_text(txt_batch_start, m_props.batch_start);
  set_text(txt_batch_end, m_props.batch_end);
  set_text(txt_seconds, std::to_string(m_props.sweepsecs));
  set_text(txt_batch_indicator, m_props.batch_ind);
  chk_autostart->setChecked(m_props.autostart == 1);
  chk_create_from_template->setChecked(m_props.crt_pwt == 1);
  QFont bold = lbl_create_from_template->font();
  bold.setBold(m_props.crt_pwt == 1);
  lbl_create_from_template->setFont(bold);
  struct G {
    QButtonGroup* g;
    int value;
  };
  // Any priority other than 1 selects the second option. The leader settings are compared as they
  // are, so a value that is neither 1 nor 2 makes no caption bold.
  for (G g : {G{opg_priority, m_props.priority == 1 ? 1 : 2}, G{opg_rmv_ldr_page, m_props.donotadd1},
              G{ss_rmv_ldr_page, m_props.donotadd2}}) {
    for (QAbstractButton* b : g.g->buttons()) {
      const bool chosen = g.g->id(b) == g.value;
      // The checked button of an exclusive group ignores setChecked(false). Going from 1 to 2, the
      // call on button 1 does nothing and the call on button 2 then unchecks it.
      b->setChecked(chosen);
      QFont f = b->font();
      f.setBold(chosen);  // the chosen option's caption shows bold
      b->setFont(f);
    }
  }
  // A value missing from the rows is added at the end, because setCurrentText() on a list that is
  // not editable can only pick an existing entry: rows A and B with C shown become A, B, C. The
  // list is rebuilt only when its entries differ.
  auto fill = [](QComboBox* c, const std::vector<std::string>& rows, const std::string& shown) {
    QStringList items;
    for (const auto& r : rows) items << QString::fromStdString(r);
    if (!items.contains(QString::fromStdString(shown))) items << QString::fromStdString(shown);
    QStringList have;
    for (int i = 0; i < c->count(); ++i) have << c->itemText(i);
    if (have != items) {
      c->clear();
      c->addItems(items);
    }
    c->setCurrentText(QString::fromStdString(shown));
  };
  fill(cbo_defdrawer, m_main.ar_defdrawer, m_props.def_drawer);
  fill(cbo_deffolder, m_main.ar_deffolder, m_props.def_folder);
  // The default lists are shown but never enabled.
  cbo_defdrawer->setEnabled(false);
  cbo_deffolder->setEnabled(false);
  QStringList rooms;
  for (const auto& r : m_model.filerooms) rooms << QString::fromStdString(r);
  QStringList have;
  for (int i = 0; i < cbo_filerooms->count(); ++i) have << cbo_filerooms->itemText(i);
  if (have != rooms) {
    cbo_filerooms->clear();
    cbo_filerooms->addItems(rooms);
  }
  // Set after any refill, since clearing and adding items resets the current row.
  cbo_filerooms->setCurrentIndex(static_cast<int>(m_model.shown));

  lbl_storage_notice1->setText(q(s.storage_notice));
  lbl_storage_notice1->setVisible(s.storage_notice_visible);
  // Hiding or disabling the widget that has the focus makes Qt move the focus away, so a leave
  // check can run from within these loops.
  for (QWidget* w : m_hidden_when_running) w->setVisible(s.unlocked);
  for (QWidget* w : m_disabled_when_running) w->setEnabled(s.unlocked);
  txt_seconds->setFrame(s.seconds_border);
  cbo_filerooms->setEnabled(s.unlocked);
  txt_batch_indicator->setEnabled(s.unlocked);
  chk_create_from_template->setEnabled(s.unlocked);
  cmd_delete_fr->setEnabled(s.remove_enabled);

  cmd_togglerun->setIcon(picture_icon(s.run.picture, 40));
  cmd_togglerun->setText(qt_caption(s.run.caption));
  cmd_togglerun->setEnabled(s.run.enabled);
  cmd_togglerun->setVisible(s.run.visible);
  cmd_exit->setEnabled(s.exit_enabled);

  lbl_countdown->setText(QString::number(m_main.countdown));
  QFont cf = lbl_countdown->font();
  // QFont accepts only sizes above 0, so the model has to supply one.
  cf.setPointSize(s.countdown_font_size);
  cf.setBold(true);
  lbl_countdown->setFont(cf);
  img_animated_gif->setPixmap(picture(s.animated_picture, 48));
  img_animated_gif->setVisible(s.animated_visible);
  lbl_importing->setVisible(s.importing_visible);
  lbl_wakeup->setText(qt_text(s.wakeup));
  lbl_wakeup->setVisible(s.wakeup_visible);
  lbl_currenttask->setText(qt_text(s.current_task));
  lbl_currenttask->setVisible(s.current_task_visible);
  m_syncing = false;
}

}  // namespace forms
