/*
 * Builds control trees from the skin's Designer layout files, by two routes that end the same way.
 * LoadLayout first asks TemplateOf for a LayoutTemplate: the file parsed once into nodes, cached
 * per skin archive generation and built directly from the Factories and PlainControls maps. When
 * templates are switched off, the file holds anything the template cannot read, or the build
 * yields nothing, SkinLoader (a QUiLoader that consults the same Factories map first) builds it
 * instead. Either way PrepareControls then wires icons, button focus handling and edit cursors.
 * Both caches and the flag are plain statics used from the UI thread only.
 */
#include "app/ui/layout.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QBuffer>
#include <QCheckBox>
#include <QCursor>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QSizePolicy>
#include <QSlider>
#include <QToolButton>
#include <QUiLoader>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <map>
#include <memory>
#include <vector>

#include "app/ui/skin.h"
#include "app/ui/skin_controls.h"
#include "app/ui/skin_image.h"

namespace app {
namespace {

// When false, LoadLayout skips templates and always uses QUiLoader; SetLayoutTemplatesUsed is the
// only writer.
bool g_templatesUsed = true;  // UI thread only

std::map<QString, ControlFactory>& Factories() {
  // Built on first use and returned by reference, so RegisterControlFactory writes into the same
  // map that SkinLoader, MakeControl and ReadWidget read; a later registration under an existing
  // name, "QWidget" included, replaces the built-in entry.
  static std::map<QString, ControlFactory> factories = [] {
    std::map<QString, ControlFactory> f;
    f["QWidget"] = [](QWidget* parent) { return new SkinFrame(parent); };
    f["SkinFrame"] = [](QWidget* parent) { return new SkinFrame(parent); };
    f["SkinLabel"] = [](QWidget* parent) { return new SkinLabel(parent); };
    f["SkinEdit"] = [](QWidget* parent) { return new SkinEdit(parent); };
    f["SkinList"] = [](QWidget* parent) { return new SkinList(parent); };
    f["SkinToggle"] = [](QWidget* parent) { return new SkinToggle(parent); };
    // The conversion control builds its own layout into itself.
    f["ConverCtrl"] = [](QWidget* parent) {
      // LoadLayoutInto's result is dropped, so if ConverCtrl.xml cannot be loaded this still
      // returns an empty host. ConverCtrl.xml must not itself contain a ConverCtrl, or loading
      // would recurse without end.
      auto* host = new SkinFrame(parent);
      LoadLayoutInto(host, QStringLiteral("ConverCtrl.xml"));
      return host;
    };
    return f;
  }();
  return factories;
}

class SkinLoader : public QUiLoader {
 public:
  // Strings from the file are used as written: no translation and no re-translation on language
  // change.
  SkinLoader() {
    setLanguageChangeEnabled(false);
    setTranslationEnabled(false);
  }

  // QUiLoader calls this for each widget element; program classes are made by their factory,
  // everything else as QUiLoader would. The name is set afterwards because a factory receives only
  // the parent.
  QWidget* createWidget(const QString& className, QWidget* parent, const QString& name) override {
    QWidget* w = nullptr;
    auto it = Factories().find(className);
    if (it != Factories().end()) {
      w = it->second(parent);
    } else {
      w = QUiLoader::createWidget(className, parent, name);
    }
    if (w) w->setObjectName(name);
    return w;
  }
};

// The controls templates build: the program's own by their factories, Qt's
// plain ones made here as QUiLoader makes them. No loader is made for them:
// a loader loads every Designer plugin (Qt Quick among them) as it is made,
// which would cost the window's start more than building all its controls.
using PlainMaker = QWidget* (*)(QWidget*);
const std::map<QString, PlainMaker>& PlainControls() {
  static const std::map<QString, PlainMaker> kPlain = {
      {QStringLiteral("QLabel"), [](QWidget* p) -> QWidget* { return new QLabel(p); }},
      {QStringLiteral("QToolButton"), [](QWidget* p) -> QWidget* { return new QToolButton(p); }},
      {QStringLiteral("QPushButton"), [](QWidget* p) -> QWidget* { return new QPushButton(p); }},
      {QStringLiteral("QLineEdit"), [](QWidget* p) -> QWidget* { return new QLineEdit(p); }},
      {QStringLiteral("QCheckBox"), [](QWidget* p) -> QWidget* { return new QCheckBox(p); }},
      {QStringLiteral("QRadioButton"), [](QWidget* p) -> QWidget* { return new QRadioButton(p); }},
      {QStringLiteral("QProgressBar"), [](QWidget* p) -> QWidget* { return new QProgressBar(p); }},
      {QStringLiteral("QSlider"), [](QWidget* p) -> QWidget* { return new QSlider(p); }},
  };
  return kPlain;
}

// Same lookup order as SkinLoader::createWidget. ReadWidget already rejects classes in neither
// map, so null here comes only from a factory that returns null, and BuildWidget then drops that
// control with its whole subtree.
QWidget* MakeControl(const QString& className, QWidget* parent, const QString& name) {
  QWidget* w = nullptr;
  auto factory = Factories().find(className);
  if (factory != Factories().end()) {
    w = factory->second(parent);
  } else if (auto plain = PlainControls().find(className); plain != PlainControls().end()) {
    w = plain->second(parent);
  }
  if (w) w->setObjectName(name);
  return w;
}

// A layout as QUiLoader makes one: inside another layout it has no parent yet.
QLayout* MakeLayout(const QString& className, QObject* parent, const QString& name) {
  QWidget* parentWidget = qobject_cast<QWidget*>(parent);
  QLayout* layout = nullptr;
  // Any other class gives null; ReadLayout admits only these three, so that case is not reached
  // from a template.
  if (className == QLatin1String("QHBoxLayout"))
    layout = parentWidget ? new QHBoxLayout(parentWidget) : new QHBoxLayout();
  else if (className == QLatin1String("QVBoxLayout"))
    layout = parentWidget ? new QVBoxLayout(parentWidget) : new QVBoxLayout();
  else if (className == QLatin1String("QGridLayout"))
    layout = parentWidget ? new QGridLayout(parentWidget) : new QGridLayout();
  if (layout) layout->setObjectName(name);
  return layout;
}

// A layout file parsed once and built into controls as often as asked, as
// QUiLoader would build it. Only what the skin's layouts use is understood:
// plain controls and the program's own, box and grid layouts, spacers and
// properties of the common kinds; for anything else the file has no template
// and QUiLoader builds it.
class LayoutTemplate {
 public:
  // Null when the file holds anything the template does not understand.
  static std::unique_ptr<LayoutTemplate> Parse(const QByteArray& content);
  // Each call makes a new, independent tree under parent; null if the top control cannot be made.
  QWidget* Build(QWidget* parent) const;

 private:
  // The raw XML element tree in document order; attributes stay in a vector, so Attribute returns
  // the first match, or an empty string when absent.
  struct Node {
    QString tag;
    std::vector<std::pair<QString, QString>> attributes;
    QString text;
    std::vector<Node> children;

    QString Attribute(const QString& name) const {
      for (const auto& a : attributes)
        if (a.first == name) return a.second;
      return QString();
    }
    bool HasAttribute(const QString& name) const {
      for (const auto& a : attributes)
        if (a.first == name) return true;
      return false;
    }
    const Node* Child(const QString& childTag) const {
      for (const Node& c : children)
        if (c.tag == childTag) return &c;
      return nullptr;
    }
  };
  // A property with its value read once; enumerations and sets are looked
  // up in the control's class as it is built.
  struct Property {
    QByteArray name;
    // kValue carries a ready QVariant; kEnum and kSet carry only the key text, resolved in Apply.
    enum class Kind { kValue, kEnum, kSet } kind = Kind::kValue;
    QVariant value;  // kValue
    QByteArray key;  // kEnum, kSet
  };
  struct Item;
  struct LayoutNode {
    QString className, name;
    std::vector<Property> properties;
    // Only margins read from the file are applied; the rest keep what the new layout had.
    int margins[4] = {-1, -1, -1, -1};  // left, top, right, bottom; -1: as made
    // INT_MIN means "not in the file", so any spacing the file gives, negative ones included, is
    // still applied.
    int spacing = INT_MIN, hSpacing = INT_MIN, vSpacing = INT_MIN;
    // From the layout's stretch attribute, one value per item index; only box layouts use it.
    std::vector<int> stretch;
    std::vector<Item> items;
  };
  struct WidgetNode {
    QString className, name;
    std::vector<Property> properties;
    std::vector<WidgetNode> children;  // placed by hand, outside any layout
    // At most one: ReadWidget rejects a second layout element.
    std::unique_ptr<LayoutNode> layout;
  };
  // Exactly one of widget, layout or spacer is filled per item; row, column and spans matter only
  // in grids. A spacer without sizeType stays Expanding.
  struct Item {
    int row = 0, column = 0, rowSpan = 1, columnSpan = 1;
    Qt::Alignment alignment;
    std::unique_ptr<WidgetNode> widget;
    std::unique_ptr<LayoutNode> layout;
    bool spacer = false;
    QSize spacerSize;
    QSizePolicy::Policy spacerType = QSizePolicy::Expanding;
    bool spacerVertical = false;
  };

  static bool ReadNode(QXmlStreamReader* xml, Node* node);
  static bool ReadProperty(const Node& node, Property* property);
  static bool ReadWidget(const Node& node, WidgetNode* widget);
  static bool ReadLayout(const Node& node, LayoutNode* layout);
  static void Apply(QObject* object, const std::vector<Property>& properties, bool root);
  QWidget* BuildWidget(const WidgetNode& node, QWidget* parent, bool root) const;
  QLayout* BuildLayout(const LayoutNode& node, QObject* parent, QWidget* parentWidget) const;

  WidgetNode root_;
};

// The alignment of a layout item as QUiLoader reads it: only the single
// directions count ("Qt::AlignCenter" is none of them, and gives none).
Qt::Alignment ItemAlignment(const QString& text) {
  // Example: "Qt::AlignLeft|Qt::AlignVCenter" gives AlignLeft|AlignVCenter; unknown parts add
  // nothing.
  static const std::pair<const char*, Qt::AlignmentFlag> kKnown[] = {
      {"Qt::AlignLeft", Qt::AlignLeft},       {"Qt::AlignRight", Qt::AlignRight},
      {"Qt::AlignHCenter", Qt::AlignHCenter}, {"Qt::AlignJustify", Qt::AlignJustify},
      {"Qt::AlignTop", Qt::AlignTop},         {"Qt::AlignBottom", Qt::AlignBottom},
      {"Qt::AlignVCenter", Qt::AlignVCenter}};
  Qt::Alignment alignment;
  for (const QString& part : text.split('|'))
    for (const auto& [name, flag] : kKnown)
      if (part == QLatin1String(name)) alignment |= flag;
  return alignment;
}

// Called with the reader on a StartElement; recurses per child and returns true at the matching
// EndElement. Text arriving in several chunks is joined; comments and other tokens are skipped.
// Input that ends first, truncated or in error, gives false.
bool LayoutTemplate::ReadNode(QXmlStreamReader* xml, Node* node) {
  node->tag = xml->name().toString();
  for (const QXmlStreamAttribute& a : xml->attributes())
    node->attributes.emplace_back(a.name().toString(), a.value().toString());
  while (!xml->atEnd()) {
    switch (xml->readNext()) {
      case QXmlStreamReader::StartElement:
        node->children.emplace_back();
        if (!ReadNode(xml, &node->children.back())) return false;
        break;
      case QXmlStreamReader::Characters:
        node->text += xml->text();
        break;
      case QXmlStreamReader::EndElement:
        return true;
      default:
        break;
    }
  }
  return false;
}

// Example: a property named minimumSize holding size with width 10 and height 20 gives QSize(10,
// 20). Exactly one value element is required; any unknown value kind returns false, which makes
// the whole file fall back to QUiLoader.
bool LayoutTemplate::ReadProperty(const Node& node, Property* property) {
  property->name = node.Attribute(QStringLiteral("name")).toUtf8();
  if (property->name.isEmpty() || node.children.size() != 1) return false;
  const Node& v = node.children.front();
  const QString text = v.text.trimmed();
  auto number = [](const Node& n, const char* tag, int* out) {
    const Node* c = n.Child(QLatin1String(tag));
    bool ok = c != nullptr;
    if (ok) *out = c->text.trimmed().toInt(&ok);
    return ok;
  };
  if (v.tag == QLatin1String("string")) {
    // A string keeps its text untrimmed; every other kind is read from trimmed text.
    property->value = v.text;
  } else if (v.tag == QLatin1String("number")) {
    bool ok = false;
    // "12" gives 12; "abc" fails and rejects the property.
    property->value = text.toInt(&ok);
    return ok;
  } else if (v.tag == QLatin1String("bool")) {
    // Only the exact words true and false are accepted.
    if (text != QLatin1String("true") && text != QLatin1String("false")) return false;
    property->value = text == QLatin1String("true");
  } else if (v.tag == QLatin1String("size")) {
    int w = 0, h = 0;
    if (!number(v, "width", &w) || !number(v, "height", &h)) return false;
    property->value = QSize(w, h);
  } else if (v.tag == QLatin1String("rect")) {
    int x = 0, y = 0, w = 0, h = 0;
    if (!number(v, "x", &x) || !number(v, "y", &y) || !number(v, "width", &w) ||
        !number(v, "height", &h))
      return false;
    property->value = QRect(x, y, w, h);
  } else if (v.tag == QLatin1String("enum") || v.tag == QLatin1String("set")) {
    // The enum type depends on the property, so the key is resolved against the built control's
    // class in Apply.
    property->kind = v.tag == QLatin1String("enum") ? Property::Kind::kEnum : Property::Kind::kSet;
    property->key = text.toUtf8();
  } else if (v.tag == QLatin1String("cursorShape")) {
    bool ok = false;
    // The text is a Qt::CursorShape key such as "PointingHandCursor"; an unknown key rejects the
    // property.
    const int shape = QMetaEnum::fromType<Qt::CursorShape>().keyToValue(text.toUtf8(), &ok);
    if (!ok) return false;
    property->value = QVariant::fromValue(QCursor(static_cast<Qt::CursorShape>(shape)));
  } else if (v.tag == QLatin1String("sizepolicy")) {
    const QMetaEnum policies = QMetaEnum::fromType<QSizePolicy::Policy>();
    bool hOk = false, vOk = false;
    // Both axes come from attributes holding QSizePolicy::Policy keys, and both stretch children
    // must be present and numeric.
    const int h = policies.keyToValue(v.Attribute(QStringLiteral("hsizetype")).toUtf8(), &hOk);
    const int ve = policies.keyToValue(v.Attribute(QStringLiteral("vsizetype")).toUtf8(), &vOk);
    int hs = 0, vs = 0;
    if (!hOk || !vOk || !number(v, "horstretch", &hs) || !number(v, "verstretch", &vs))
      return false;
    QSizePolicy policy;
    policy.setHorizontalStretch(hs);
    policy.setVerticalStretch(vs);
    policy.setHorizontalPolicy(static_cast<QSizePolicy::Policy>(h));
    policy.setVerticalPolicy(static_cast<QSizePolicy::Policy>(ve));
    property->value = QVariant::fromValue(policy);
  } else {
    return false;
  }
  return true;
}

bool LayoutTemplate::ReadWidget(const Node& node, WidgetNode* widget) {
  // A missing class or name attribute gives an empty string; an empty class is in neither map and
  // fails.
  widget->className = node.Attribute(QStringLiteral("class"));
  widget->name = node.Attribute(QStringLiteral("name"));
  // Containers that take their pages otherwise than as children are left to QUiLoader.
  if (!PlainControls().count(widget->className) && !Factories().count(widget->className))
    return false;
  // Recursive: any unknown child tag, property or class anywhere under this widget fails the whole
  // template.
  for (const Node& c : node.children) {
    if (c.tag == QLatin1String("property")) {
      widget->properties.emplace_back();
      if (!ReadProperty(c, &widget->properties.back())) return false;
    } else if (c.tag == QLatin1String("widget")) {
      widget->children.emplace_back();
      if (!ReadWidget(c, &widget->children.back())) return false;
    } else if (c.tag == QLatin1String("layout")) {
      if (widget->layout) return false;
      widget->layout = std::make_unique<LayoutNode>();
      if (!ReadLayout(c, widget->layout.get())) return false;
    } else {
      return false;
    }
  }
  return true;
}

bool LayoutTemplate::ReadLayout(const Node& node, LayoutNode* layout) {
  layout->className = node.Attribute(QStringLiteral("class"));
  layout->name = node.Attribute(QStringLiteral("name"));
  if (layout->className != QLatin1String("QHBoxLayout") &&
      layout->className != QLatin1String("QVBoxLayout") &&
      layout->className != QLatin1String("QGridLayout"))
    return false;
  for (const auto& a : node.attributes) {
    if (a.first == QLatin1String("stretch")) {
      // "1,0,2" gives stretch factors 1, 0 and 2; any part that is not a number rejects the
      // layout.
      for (const QString& part : a.second.split(',')) {
        bool ok = false;
        layout->stretch.push_back(part.trimmed().toInt(&ok));
        if (!ok) return false;
      }
    } else if (a.first != QLatin1String("class") && a.first != QLatin1String("name")) {
      return false;
    }
  }
  static const char* const kMargins[] = {"leftMargin", "topMargin", "rightMargin", "bottomMargin"};
  for (const Node& c : node.children) {
    if (c.tag == QLatin1String("property")) {
      Property p;
      if (!ReadProperty(c, &p)) return false;
      // Layouts accept integer properties only: the four margins and the three spacings.
      if (p.value.typeId() != QMetaType::Int) return false;
      bool known = false;
      for (int m = 0; m < 4; ++m) {
        if (p.name == kMargins[m]) {
          layout->margins[m] = p.value.toInt();
          known = true;
        }
      }
      // A grid's horizontal and vertical spacing are kept apart; any other integer property that
      // is not a margin rejects the layout.
      if (p.name == "spacing") layout->spacing = p.value.toInt();
      else if (p.name == "horizontalSpacing") layout->hSpacing = p.value.toInt();
      else if (p.name == "verticalSpacing") layout->vSpacing = p.value.toInt();
      else if (!known) return false;
      // Set as properties too, as QUiLoader does (margins become dynamic ones).
      layout->properties.push_back(std::move(p));
      continue;
    }
    // Every item must wrap exactly one widget, layout or spacer element.
    if (c.tag != QLatin1String("item") || c.children.size() != 1) return false;
    Item item;
    for (const auto& a : c.attributes) {
      bool ok = true;
      if (a.first == QLatin1String("row")) item.row = a.second.toInt(&ok);
      else if (a.first == QLatin1String("column")) item.column = a.second.toInt(&ok);
      else if (a.first == QLatin1String("rowspan")) item.rowSpan = a.second.toInt(&ok);
      else if (a.first == QLatin1String("colspan")) item.columnSpan = a.second.toInt(&ok);
      else if (a.first == QLatin1String("alignment"))
        item.alignment = ItemAlignment(a.second);
      else ok = false;
      if (!ok) return false;
    }
    const Node& inner = c.children.front();
    if (inner.tag == QLatin1String("widget")) {
      item.widget = std::make_unique<WidgetNode>();
      if (!ReadWidget(inner, item.widget.get())) return false;
    } else if (inner.tag == QLatin1String("layout")) {
      item.layout = std::make_unique<LayoutNode>();
      if (!ReadLayout(inner, item.layout.get())) return false;
    } else if (inner.tag == QLatin1String("spacer")) {
      item.spacer = true;
      // A spacer accepts only sizeHint, sizeType and orientation; an unknown enum key sets ok to
      // false and rejects the file.
      for (const Node& pn : inner.children) {
        Property p;
        if (pn.tag != QLatin1String("property") || !ReadProperty(pn, &p)) return false;
        bool ok = true;
        if (p.name == "sizeHint" && p.value.typeId() == QMetaType::QSize) {
          item.spacerSize = p.value.toSize();
        } else if (p.name == "sizeType" && p.kind == Property::Kind::kEnum) {
          item.spacerType = static_cast<QSizePolicy::Policy>(
              QMetaEnum::fromType<QSizePolicy::Policy>().keyToValue(p.key, &ok));
        } else if (p.name == "orientation" && p.kind == Property::Kind::kEnum) {
          item.spacerVertical =
              QMetaEnum::fromType<Qt::Orientation>().keyToValue(p.key, &ok) == Qt::Vertical;
        } else {
          ok = false;
        }
        if (!ok) return false;
      }
    } else {
      return false;
    }
    layout->items.push_back(std::move(item));
  }
  return true;
}

// Any XML before the first element is skipped; the first element must be "ui" with exactly one top
// widget.
std::unique_ptr<LayoutTemplate> LayoutTemplate::Parse(const QByteArray& content) {
  QXmlStreamReader xml(content);
  Node ui;
  while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::StartElement) {
  }
  if (xml.atEnd() || !ReadNode(&xml, &ui) || xml.hasError() || ui.tag != QLatin1String("ui"))
    return nullptr;
  auto made = std::unique_ptr<LayoutTemplate>(new LayoutTemplate);
  const Node* root = nullptr;
  for (const Node& c : ui.children) {
    if (c.tag == QLatin1String("widget")) {
      // A second top widget is not understood, so the file goes to QUiLoader.
      if (root) return nullptr;
      root = &c;
    } else if (c.tag != QLatin1String("class") && c.tag != QLatin1String("customwidgets")) {
      return nullptr;  // connections, resources, tab stops, layout defaults…
    }
  }
  if (!root || !ReadWidget(*root, &made->root_)) return nullptr;
  return made;
}

// Properties are applied in file order. root marks the top control, whose geometry is handled
// differently.
void LayoutTemplate::Apply(QObject* object, const std::vector<Property>& properties, bool root) {
  const QMetaObject* meta = object->metaObject();
  for (const Property& p : properties) {
    QVariant value = p.value;
    if (p.kind != Property::Kind::kValue) {
      const int index = meta->indexOfProperty(p.name.constData());
      // The property's enumerator decides how the key is read; an unknown key skips the property
      // silently.
      if (index < 0) continue;  // QUiLoader leaves such a property out as well
      const QMetaEnum e = meta->property(index).enumerator();
      bool ok = false;
      // A set combines keys, e.g. "Qt::AlignLeft|Qt::AlignTop"; an enum takes a single key.
      const int v = p.kind == Property::Kind::kSet ? e.keysToValue(p.key.constData(), &ok)
                                                   : e.keyToValue(p.key.constData(), &ok);
      if (!ok) continue;
      value = v;
    }
    // Only the size is taken, so the built tree keeps whatever position its parent gives it.
    if (root && p.name == "geometry" && object->isWidgetType()) {
      // The top control takes only the size of its geometry.
      static_cast<QWidget*>(object)->resize(value.toRect().size());
    } else {
      object->setProperty(p.name.constData(), value);
    }
  }
}

// Order: make, apply properties, build hand-placed children, then the layout, whose item controls
// get w as their parent.
QWidget* LayoutTemplate::BuildWidget(const WidgetNode& node, QWidget* parent, bool root) const {
  QWidget* w = MakeControl(node.className, parent, node.name);
  if (!w) return nullptr;
  Apply(w, node.properties, root);
  for (const WidgetNode& child : node.children) BuildWidget(child, w, false);
  // Parenting the layout to w installs it as w's layout.
  if (node.layout) BuildLayout(*node.layout, w, w);
  return w;
}

QLayout* LayoutTemplate::BuildLayout(const LayoutNode& node, QObject* parent,
                                     QWidget* parentWidget) const {
  // Example: margins {4, -1, -1, -1} change only the left margin and keep the other three.
  QLayout* layout = MakeLayout(node.className, parent, node.name);
  if (!layout) return nullptr;
  QMargins m = layout->contentsMargins();
  if (node.margins[0] >= 0) m.setLeft(node.margins[0]);
  if (node.margins[1] >= 0) m.setTop(node.margins[1]);
  if (node.margins[2] >= 0) m.setRight(node.margins[2]);
  if (node.margins[3] >= 0) m.setBottom(node.margins[3]);
  layout->setContentsMargins(m);
  auto* grid = qobject_cast<QGridLayout*>(layout);
  // A plain spacing wins: when it is given, a grid's horizontal and vertical values are not
  // applied here.
  if (node.spacing != INT_MIN) {
    layout->setSpacing(node.spacing);
  } else if (grid) {
    if (node.hSpacing != INT_MIN) grid->setHorizontalSpacing(node.hSpacing);
    if (node.vSpacing != INT_MIN) grid->setVerticalSpacing(node.vSpacing);
  }
  // Applied after the direct setters, setting the same values again through setProperty.
  Apply(layout, node.properties, false);
  auto* box = qobject_cast<QBoxLayout*>(layout);
  for (const Item& item : node.items) {
    QLayoutItem* made = nullptr;
    if (item.widget) {
      // Item controls are parented to the widget that owns the outermost layout, not to the
      // layout; adding them then places them.
      QWidget* w = BuildWidget(*item.widget, parentWidget, false);
      if (!w) continue;
      if (grid) grid->addWidget(w, item.row, item.column, item.rowSpan, item.columnSpan, item.alignment);
      else if (box) box->addWidget(w, 0, item.alignment);
      continue;
    }
    if (item.layout) {
      QLayout* inner = BuildLayout(*item.layout, layout, parentWidget);
      if (!inner) continue;
      if (grid) grid->addLayout(inner, item.row, item.column, item.rowSpan, item.columnSpan, item.alignment);
      else if (box) box->addLayout(inner);
      continue;
    }
    // The given size type goes on the spacer's own axis and Minimum on the other, e.g. a vertical
    // Expanding spacer is Minimum wide and Expanding tall.
    made = item.spacerVertical
               ? new QSpacerItem(item.spacerSize.width(), item.spacerSize.height(),
                                 QSizePolicy::Minimum, item.spacerType)
               : new QSpacerItem(item.spacerSize.width(), item.spacerSize.height(),
                                 item.spacerType, QSizePolicy::Minimum);
    if (grid) grid->addItem(made, item.row, item.column, item.rowSpan, item.columnSpan, item.alignment);
    else layout->addItem(made);
  }
  // Stretch values go to items by index: "0,1" gives the second item stretch 1.
  if (box)
    for (size_t i = 0; i < node.stretch.size(); ++i) box->setStretch(static_cast<int>(i), node.stretch[i]);
  return layout;
}

QWidget* LayoutTemplate::Build(QWidget* parent) const { return BuildWidget(root_, parent, true); }

// The templates of the archive in use, by design name; null: QUiLoader builds it.
struct Templates {
  // When SkinArchiveGeneration differs, every cached template is dropped and files are read again.
  int archive = -1;  // the generation of the archive they were read from
  std::map<QString, std::unique_ptr<LayoutTemplate>> byName;
};

// Failures are cached too: a file that is missing or not understood is stored as null, so it is
// not read again until the archive generation changes.
const LayoutTemplate* TemplateOf(const QString& designName) {
  static Templates templates;  // UI thread only
  if (templates.archive != SkinArchiveGeneration()) {
    templates.byName.clear();
    templates.archive = SkinArchiveGeneration();
  }
  auto it = templates.byName.find(designName);
  if (it == templates.byName.end()) {
    QByteArray content;
    std::unique_ptr<LayoutTemplate> parsed;
    if (ReadSkinFile(designName, &content)) parsed = LayoutTemplate::Parse(content);
    it = templates.byName.emplace(designName, std::move(parsed)).first;
  }
  return it->second.get();
}

// A button pressed with the pointer shows no focus frame: the window forgets
// that the keyboard moved the focus last (the Tab key sets it again, and the
// style draws the frame only then).
class PointerFocus : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Installed on buttons only, so a press on any of them clears the keyboard-focus mark of its
    // window.
    if (event->type() == QEvent::MouseButtonPress) {
      QWidget* window = static_cast<QWidget*>(watched)->window();
      if (window->testAttribute(Qt::WA_KeyboardFocusChange)) {
        window->setAttribute(Qt::WA_KeyboardFocusChange, false);
        // Repaints the focused control so its frame disappears at once.
        if (QWidget* focus = window->focusWidget()) focus->update();
      }
    }
    return false;
  }
};

// What the layout asks of its controls beyond Qt's own properties.
void PrepareControls(QWidget* root) {
  // One filter owned by root, shared by all its buttons and deleted with root.
  auto* pointerFocus = new PointerFocus(root);
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  // findChildren searches the whole subtree; prepending root lets root's own properties count as
  // well.
  widgets.prepend(root);
  for (QWidget* w : widgets) {
    // Icons: vector pictures cannot go through Qt's iconset.
    const QVariant icon = w->property("skinIcon");
    // skinIcon is a dynamic property set from the layout file.
    if (icon.isValid()) SetControlImage(w, icon.toString());
    if (qobject_cast<QAbstractButton*>(w)) w->installEventFilter(pointerFocus);
    // A text the program puts into an edit shows from its start, not its end.
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
      QObject::connect(edit, &QLineEdit::textChanged, edit, [edit] {
        // Only when not focused, so text the user is typing keeps its cursor.
        if (!edit->hasFocus()) edit->setCursorPosition(0);
      });
    }
  }
}

}  // namespace

void RegisterControlFactory(const QString& className, ControlFactory factory) {
  // Replaces any existing entry. A design already cached as null keeps going through QUiLoader,
  // which sees the new factory, until the archive generation changes.
  Factories()[className] = std::move(factory);
}

void SetLayoutTemplatesUsed(bool used) { g_templatesUsed = used; }

// Parses and caches the design as a side effect, whether or not templates are switched on.
bool LayoutHasTemplate(const QString& designName) { return TemplateOf(designName) != nullptr; }

QWidget* LoadLayout(const QString& designName, QWidget* parent, QString* error) {
  QByteArray content;
  // If a template exists but Build yields null, the file is read again below and QUiLoader builds
  // it; error is set only when that route fails.
  if (const LayoutTemplate* parsed = g_templatesUsed ? TemplateOf(designName) : nullptr) {
    if (QWidget* root = parsed->Build(parent)) {
      PrepareControls(root);
      return root;
    }
  }
  if (!ReadSkinFile(designName, &content)) {
    if (error) *error = designName + ": not in the skin archive";
    return nullptr;
  }
  QBuffer buffer(&content);
  buffer.open(QIODevice::ReadOnly);
  SkinLoader loader;
  // QUiLoader parents the loaded top control under parent.
  QWidget* root = loader.load(&buffer, parent);
  if (!root) {
    if (error) *error = designName + ": " + loader.errorString();
    return nullptr;
  }
  PrepareControls(root);
  return root;
}

bool LoadLayoutInto(QWidget* host, const QString& designName, QString* error) {
  QWidget* root = LoadLayout(designName, host, error);
  if (!root) return false;
  // Fills host edge to edge with root; host must not already have a layout, since a widget holds
  // only one.
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(root);
  return true;
}

}  // namespace app
