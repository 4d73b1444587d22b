// The main window's controls, created from its layout table.
#include "platform/twips_ui.h"
#include "platform/wrapping_button_ui.h"
#include "program/gauge_layout.h"
#include "shell/gauge_ui.h"
#include "shell/main_layout.h"
#include "shell/main_look_ui.h"
#include "shell/main_window.h"
#include "station/live_display.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QSlider>

#include <cmath>

namespace nimbrel {

QString colourStyle(const QColor& c) {
    return QString("background-color: %1; color: black; border: 1px solid #203040;"
                   "border-radius: 3px; padding: 0px;")
        .arg(c.name());
}

void colourButton(QPushButton* b, const QColor& c) {
    b->setStyleSheet(QString("QPushButton { %1 } QPushButton:pressed { background-color: %2; }")
                         .arg(colourStyle(c), c.darker(130).name()));
}

namespace {

// The look of a display box, through the palette rather than a style sheet: these boxes are
// repainted at every poll and style sheets make that costly.
void displayLook(QWidget* w, const QColor& text, bool bold, int pixelSize = 0) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(12, 24, 34));
    pal.setColor(QPalette::Base, QColor(12, 24, 34));
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Text, text);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    QFont f = w->font();
    f.setBold(bold);
    if (pixelSize) f.setPixelSize(pixelSize);
    w->setFont(f);
    if (auto* frame = qobject_cast<QFrame*>(w)) frame->setFrameStyle(QFrame::Box | QFrame::Plain);
}

QPixmap rainPicture(QSize size) {
    QPixmap rain(size);
    rain.fill(Qt::transparent);
    QPainter pr(&rain);
    pr.setRenderHint(QPainter::Antialiasing);
    pr.setBrush(QColor(200, 210, 225));
    pr.setPen(Qt::NoPen);
    const int w = rain.width(), h = rain.height();
    pr.drawEllipse(QRectF(w * 0.10, h * 0.22, w * 0.45, h * 0.40));
    pr.drawEllipse(QRectF(w * 0.35, h * 0.08, w * 0.50, h * 0.50));
    pr.drawRoundedRect(QRectF(w * 0.12, h * 0.35, w * 0.76, h * 0.26), 6, 6);
    pr.setPen(QPen(QColor(80, 160, 255), 2));
    for (int k = 0; k < 4; ++k)
        pr.drawLine(QPointF(w * (0.22 + 0.17 * k), h * 0.70),
                    QPointF(w * (0.17 + 0.17 * k), h * 0.92));
    return rain;
}

QLabel* styledLabel(QLabel* l, Qt::Alignment align, const char* sheet) {
    l->setAlignment(align);
    if (sheet) l->setStyleSheet(sheet);
    return l;
}

// The size of a label's text: in pixels, or in points where pixels is 0.
struct TextSize {
    int pixels = 0;
    double points = 0;
};

// A label in a colour of its own, through the palette and its font rather than a style sheet
// (as a style sheet of only the colour, the font's size and weight draws it): the window has
// some 160 of them, and a style sheet each makes the start slow.
QLabel* colouredLabel(QLabel* l, Qt::Alignment align, const QColor& colour, TextSize size,
                      bool bold = false) {
    l->setAlignment(align);
    QPalette pal = l->palette();
    for (QPalette::ColorRole role :
         {QPalette::ButtonText, QPalette::WindowText, QPalette::Text, QPalette::PlaceholderText})
        pal.setColor(role, colour);
    l->setPalette(pal);
    QFont f = l->font();
    if (size.pixels) f.setPixelSize(size.pixels);
    if (size.points > 0) f.setPointSizeF(size.points);
    if (bold) f.setBold(true);
    l->setFont(f);
    return l;
}

}  // namespace

QWidget* Nimbrel::makeControl(const MainControl& c) {
    const QString caption = QString::fromUtf8(c.caption.c_str());
    auto button = [&](const QColor& colour, bool bold) {
        auto* b = new WrappingButton(caption, this);
        colourButton(b, colour);
        QFont f = b->font();
        f.setPixelSize(11);
        f.setBold(bold);
        b->setFont(f);
        return b;
    };
    auto label = [&] { return new QLabel(caption, this); };
    auto yellowNotice = [&] {
        QLabel* l =
            styledLabel(label(), Qt::AlignCenter,
                        "background-color: yellow; color: black; border: 1px solid #806000;");
        l->setWordWrap(true);
        return l;
    };
    const Qt::Alignment left = Qt::AlignVCenter | Qt::AlignLeft;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    switch (c.style) {
    case MainStyle::GreenButton:
        return button(Green, false);
    case MainStyle::GreenButtonBold:
        return button(Green, true);
    case MainStyle::CyanButton:
        return button(Cyan, false);
    case MainStyle::CyanButtonBold:
        return button(Cyan, true);
    case MainStyle::MagentaButtonBold:
        return button(Magenta, true);
    case MainStyle::Heading: {
        QLabel* l = styledLabel(label(), Qt::AlignCenter, nullptr);
        QFont b = l->font();
        b.setBold(true);
        b.setPixelSize(9);  // " Adjust" in its column
        l->setFont(b);
        return l;
    }
    case MainStyle::ItemLabel:
    case MainStyle::SmallItemLabel:
        return colouredLabel(label(), left, QColor(214, 226, 238), {.pixels = 9});
    case MainStyle::CalibrationBox: {
        auto* e = new QLineEdit(this);
        e->setAlignment(Qt::AlignCenter);
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::ClickFocus);  // locked: out of the tab order
        e->setStyleSheet(colourStyle(Cyan));
        // Into the box's own margin, so that five characters ("22.9C", "-538") fit the
        // narrow columns.
        e->setTextMargins(-1, 0, -1, 0);
        e->installEventFilter(this);  // back to the text's start when the focus leaves
        connect(e, &QLineEdit::textEdited, this, &Nimbrel::calibrationEdited);
        return e;
    }
    case MainStyle::NowBox: {
        auto* e = new QLineEdit(caption, this);
        e->setAlignment(Qt::AlignCenter);
        e->setReadOnly(true);
        e->setFocusPolicy(Qt::NoFocus);
        displayLook(e, QColor(124, 252, 154), false);
        e->setFrame(false);
        QFont mono = e->font();
        mono.setFamilies({"DejaVu Sans Mono", "Liberation Mono", "Monospace"});
        e->setFont(mono);
        return e;
    }
    case MainStyle::Mark:
        return colouredLabel(label(), Qt::AlignCenter, QColor(0xFF, 0xD2, 0x4A), {.pixels = 10},
                             true);
    case MainStyle::PlainLabel:
        return label();
    case MainStyle::RightLabel:
        return styledLabel(label(), right, nullptr);
    case MainStyle::CheckBox: {
        auto* b = new QCheckBox(caption, this);
        b->setChecked(true);
        return b;
    }
    case MainStyle::Counter:
        return label();
    case MainStyle::RainPicture: {
        QLabel* l = label();
        l->setPixmap(rainPicture(twipRect(c.left, c.top, c.width, c.height).size()));
        return l;
    }
    case MainStyle::Brand:
        return styledLabel(label(), Qt::AlignCenter, nullptr);
    case MainStyle::Gauge: {
        const auto& gauges = mainGauges();
        for (std::size_t i = 0; i < gauges.size(); ++i)
            if (c.name == gauges[i].name) {
                const GaugeSpec& g = gauges[i];
                return new Gauge(QString::fromLatin1(g.name), QColor(g.red, g.green, g.blue),
                                 GaugeMaxima[i], this);
            }
        return nullptr;
    }
    case MainStyle::GaugeCaption:
        // Plain, not bold: "Humid" and "Barom" within the gauges' spacing.
        return colouredLabel(label(), Qt::AlignCenter, QColor(0xb4, 0xd2, 0xee), {.pixels = 9});
    case MainStyle::ValueText: {
        QLabel* l = styledLabel(label(), Qt::AlignCenter, nullptr);
        displayLook(l, QColor(255, 226, 122), true);
        return l;
    }
    case MainStyle::ScaleLabel:
        return colouredLabel(label(), Qt::AlignLeft | Qt::AlignVCenter, QColor(0xc8, 0xd6, 0xe4),
                             {.points = 7});
    case MainStyle::FixedScaleLabel:
        return colouredLabel(label(), right, QColor(0x8f, 0xa6, 0xbd), {.points = 7});
    case MainStyle::Unit:
        return colouredLabel(label(), Qt::AlignCenter, QColor(0x8f, 0xa6, 0xbd), {.points = 7});
    case MainStyle::VerticalSlider: {
        auto* s = new QSlider(Qt::Vertical, this);
        s->setRange(-100, 100);
        s->setInvertedAppearance(true);  // the minimum at the top: a northerly balance goes up
        s->setEnabled(false);
        return s;
    }
    case MainStyle::HorizontalSlider: {
        auto* s = new QSlider(Qt::Horizontal, this);
        s->setRange(-100, 100);
        s->setEnabled(false);
        return s;
    }
    case MainStyle::ReadoutCaption:
        return colouredLabel(label(), Qt::AlignLeft | Qt::AlignVCenter, QColor(0x9f, 0xc3, 0xe6),
                             {.pixels = 10});
    case MainStyle::Readout: {
        QLabel* l = styledLabel(label(), Qt::AlignCenter, nullptr);
        displayLook(l, QColor(255, 226, 122), true, 13);
        return l;
    }
    case MainStyle::RoseLetter:
        return colouredLabel(label(), Qt::AlignCenter, QColor(0xd8, 0xe6, 0xf4), {}, true);
    case MainStyle::RateCaption: {
        QLabel* l = styledLabel(label(), Qt::AlignCenter,
                                "background-color: #dfe8f0; color: #000080; border-radius: 2px;");
        l->setTextFormat(Qt::PlainText);  // the caption holds a list entry typed by the user
        return l;
    }
    case MainStyle::YellowBox:
        return styledLabel(label(), Qt::AlignCenter, "background-color: yellow; color: black;");
    case MainStyle::Notice:
        return yellowNotice();
    case MainStyle::NoticeBold: {
        QLabel* l = yellowNotice();
        QFont nf = l->font();
        nf.setPointSizeF(9.75);
        nf.setBold(true);
        l->setFont(nf);
        return l;
    }
    case MainStyle::TimingList: {
        auto* l = new QListWidget(this);
        l->setStyleSheet("background-color: white; color: black;");
        return l;
    }
    }
    return nullptr;
}

void Nimbrel::build() {
    for (const MainControl& c : mainControls()) {
        QWidget* w = makeControl(c);
        if (!w) continue;
        if (!c.name.empty()) w->setObjectName(QString::fromLatin1(c.name.c_str()));
        if (!c.tip.empty()) w->setToolTip(QString::fromUtf8(c.tip.c_str()));
        // For screen readers: a name where the control has no caption, the tooltip as its
        // description (which Qt does not pass on for every kind of control). A label's name is
        // the reading it shows, so what it shows goes into its description instead.
        const std::string a = mainAccessibleName(c.name);
        if (qobject_cast<QLabel*>(w)) {
            const std::string& d = c.tip.empty() ? a : c.tip;
            if (!d.empty()) w->setAccessibleDescription(QString::fromUtf8(d.c_str()));
        } else {
            if (!a.empty()) w->setAccessibleName(QString::fromUtf8(a.c_str()));
            if (!c.tip.empty()) w->setAccessibleDescription(QString::fromUtf8(c.tip.c_str()));
        }
        placeTwips(w, c.left, c.top, c.width, c.height);
    }
    auto find = [this]<typename W>(W*& member, const QString& name) {
        member = findChild<W*>(name, Qt::FindDirectChildrenOnly);
    };
    for (int i = 0; i < 6; ++i) {
        find(Max[static_cast<size_t>(i)], QString("Max_%1").arg(i));
        find(Min[static_cast<size_t>(i)], QString("Min_%1").arg(i));
    }
    for (int i = 0; i < 8; ++i) {
        find(Comp[static_cast<size_t>(i)], QString("Comp_%1").arg(i));
        find(TempComp[static_cast<size_t>(i)], QString("TempComp_%1").arg(i));
    }
    static const char* const nowNames[10] = {"HumidNow", "SoilNow",  "LightNow", "WaterNow",
                                             "TempNow",  "BaromNow", "WindNowN", "WindNowS",
                                             "WindNowW", "WindNowE"};
    for (size_t i = 0; i < Now.size(); ++i)
        find(Now[i], nowNames[i]);
    for (size_t i = 0; i < Vbar.size(); ++i)
        find(Vbar[i], QString("Vbar_%1").arg(i));
    find(WindBar, "WindBar");
    find(Rainbow, "Rainbow");
    find(TempRef, "TempRef");
    find(HumidQty, "HumidQty");
    find(SoilQty, "SoilQty");
    find(LightQty, "LightQty");
    find(WaterQty, "WaterQty");
    find(TempQtyC0, "TempQtyC_0");
    find(TempQtyF0, "TempQtyF_0");
    find(BaromQty, "BaromQty");
    find(WindNdiff, "WindNdiff");
    find(WindWdiff, "WindWdiff");
    find(Degrees, "Degrees");
    find(WindQtyK0, "WindQtyK_0");
    find(WindQtyM0, "WindQtyM_0");
    find(ForceW, "ForceW");
    find(TempQtyF1, "TempQtyF_1");
    find(TempQtyC1, "TempQtyC_1");
    find(SampleCount, "SampleCount");
    find(SampleText, "SampleText");
    find(Picture1, "Picture1");
    find(Text15, "Text15");
    find(Text16, "Text16");
    find(Label5, "Label5");
    find(RecordingText, "RecordingText");
    find(SliderNS, "SliderNS");
    find(SliderWE, "SliderWE");
    find(CheckAverage, "CheckAverage");
    find(List1, "List1");
    find(RunIt, "RunIt");
    find(ChangeSettings, "ChangeSettings");
    find(ReloadTimings, "ReloadTimings");
    find(GraphScreen, "GraphScreen");
    find(HexDecButton, "HexDecButton");
    find(Beaufort, "Beaufort");
    find(Dir, "Dir");
    find(Recording, "Recording");

    // The scales start-up aligns: ticks and labels by index.
    const auto& scales = mainScales();
    for (size_t s = 0; s < scales.size(); ++s) {
        const ScaleSpec& d = scales[s];
        const auto size = static_cast<size_t>(d.first + d.count);
        scaleTicks[s].assign(size, TickLine{0, 0, 0, 0});
        scaleLabels[s].assign(size, nullptr);
        for (int k = 0; k < d.count; ++k) {
            const int index = d.first + k;
            scaleTicks[s][static_cast<size_t>(index)] = {d.tickX1, 0, d.tickX2, 0};
            find(scaleLabels[s][static_cast<size_t>(index)],
                 QString("%1_%2").arg(d.labelName).arg(index));
        }
    }

    // The rose, the rainbow rings around it (hidden until there is light), the centre.
    Shape1 = {WindRoseLeft,          WindRoseTop, WindRoseWidth, WindRoseWidth,
              QColor(120, 170, 220), 2,           true};
    const GaugeLayout rings = gaugeLayout();
    for (size_t k = 0; k < Shape3.size(); ++k) {
        const RingLayout& r = rings.rings[k];
        Shape3[k] = {
            r.left, r.top, r.size, r.size, QColor(r.red, r.green, r.blue), RainbowBorderWidth,
            false};
    }
    // The invisible line whose first point marks the centre of the rose.
    const double centreX = std::floor(Shape1.left + Shape1.width / 2);
    const double centreY = std::floor(Shape1.top + Shape1.height / 2);
    WestLine = {centreX, centreY, Shape1.left, centreY};
    Shape4Left = WestLine.x1 - 128;
    Shape4Top = WestLine.y1 - 128;

    for (int i : {4, 6, 7})
        TempComp[static_cast<size_t>(i)]->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{Picture1, ReloadTimings, RecordingText,
                                                      Label5, Text15, Text16, List1})
        w->hide();
}

}  // namespace nimbrel
