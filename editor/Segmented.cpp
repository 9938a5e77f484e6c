/*
 * Draws a row of keys for one parameter and turns clicks, the Left and Right keys and
 * accessibility input into a new choice. The parameter holds the choice itself: currentIndex reads
 * it back for painting, and choose is the one path that writes it. Hit testing and painting both
 * start from segmentArea, so they stay in step when the size, items or title position change. A
 * change made elsewhere becomes visible through refresh.
 */
#include "editor/Segmented.h"

#include "editor/VisualKit.h"

namespace brovik
{
namespace
{
    constexpr int compactFrom = 7; // item count from which segments are compact keys
}

Segmented::Segmented()
{
    setWantsKeyboardFocus (true);
    setMouseClickGrabsKeyboardFocus (false);
}

juce::Rectangle<float> Segmented::segmentArea() const
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    // One pixel stays free on each side for the dark outline that the keys draw outside their
    // bounds.
    const float iw = juce::jmax (0.0f, W - 2.0f);
    if (!titleLeft)
        return { 1.0f, 17.0f, iw, juce::jmax (0.0f, H - 17.0f - 1.0f) };
    // The title takes 42 % of the width: at W = 202, iw is 200, the segments start at 85 and end
    // at 201, one pixel short of the edge.
    const float x0 = 1.0f + 0.42f * iw;
    return { x0, 1.0f, juce::jmax (0.0f, iw + 1.0f - x0), juce::jmax (0.0f, H - 2.0f) };
}

float Segmented::gap() const { return items.size() >= compactFrom ? 3.0f : 4.0f; }

juce::Rectangle<float> Segmented::segmentBounds (int index) const
{
    const auto area = segmentArea();
    const int n = juce::jmax (1, items.size());
    const float gp = gap();
    // Four items in 200 px have three gaps of 4, so w is 47 and the third segment starts 102 px
    // into the area.
    const float w = (area.getWidth() - (float) (n - 1) * gp) / (float) n;
    return { area.getX() + (float) index * (w + gp), area.getY(), w, area.getHeight() };
}

int Segmented::indexAt (float x) const
{
    const int n = items.size();
    const auto area = segmentArea();
    if (n <= 0 || area.getWidth() <= 0.0f)
        return 0;
    // Cuts the area into n equal slices instead of testing segment bounds, so no x is lost in a
    // gap: with four items in 200 px, the gap from 47 to 51 is split at 50.
    const float pos = (float) n * (x - area.getX()) / area.getWidth();
    return juce::jlimit (0, n - 1, (int) std::floor (pos));
}

int Segmented::currentIndex() const
{
    if (param == nullptr)
        return -1;
    // The order of items must match the parameter's values, since the rounded value serves
    // directly as an index into items.
    return juce::roundToInt (param->convertFrom0to1 (param->getValue()));
}

void Segmented::refresh()
{
    const int index = currentIndex();
    // The initial -2 differs from the unbound -1, so a first refresh repaints even without a
    // parameter.
    if (index != shownIndex)
        repaint();
    shownIndex = index;
}

void Segmented::paint (juce::Graphics& g)
{
    const auto W = (float) getWidth(), H = (float) getHeight();
    const auto area = segmentArea();

    g.setFont (kit::label (13.0f));
    g.setColour (kit::ink);
    if (titleLeft)
        g.drawText (title, juce::Rectangle<float> (0.0f, 0.0f, juce::jmax (0.0f, area.getX() - 8.0f), H),
                    juce::Justification::centredRight, true);
    else
        g.drawText (title, juce::Rectangle<float> (1.0f, 0.0f, W - 1.0f, 14.0f), juce::Justification::centredLeft,
                    true);

    const int n = items.size();
    const int current = currentIndex();

    for (int i = 0; i < n; ++i)
    {
        const auto seg = segmentBounds (i);
        const bool on = i == current;
        const bool hovered = i == hover;

        if (n < compactFrom)
        {
            kit::drawLampKey (g, seg, items[i], on, hovered, false, kit::phos, 13.5f);
            continue;
        }

        // Compact keys repeat the layers of kit::drawKeyFace: a dark rectangle one pixel larger,
        // the face over it, then the top edge.
        const float x = seg.getX(), y0 = seg.getY(), w = seg.getWidth(), h = seg.getHeight();
        g.setColour (kit::edgeLo);
        g.fillRect (x - 1.0f, y0 - 1.0f, w + 2.0f, h + 2.0f);
        g.setColour (on ? kit::keyDown : hovered ? kit::key.brighter (0.06f) : kit::key);
        g.fillRect (seg);
        g.setColour (on ? kit::edgeLo : kit::edgeHi);
        g.fillRect (x, y0, w, 1.0f);

        g.setColour (kit::edgeLo);
        g.fillRect (x + 4.0f, y0 + 3.0f, w - 8.0f, 4.5f);
        g.setColour (on ? kit::phos : kit::unlitLamp (kit::phos));
        g.fillRect (x + 5.0f, y0 + 4.0f, w - 10.0f, 2.5f);

        g.setFont (kit::mono (11.0f));
        g.setColour (on ? kit::ink : kit::inkDim);
        g.drawText (items[i], juce::Rectangle<float> (x, y0 + 5.0f, w, h - 5.0f), juce::Justification::centred, true);
    }

    // The focus mark goes round the chosen segment (round them all when none is chosen).
    if (hasKeyboardFocus (false))
    {
        const auto r = current >= 0 && current < n ? segmentBounds (current) : area;
        kit::drawFocusRing (g, r.expanded (1.0f));
    }
}

bool Segmented::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();
    if (code != juce::KeyPress::leftKey && code != juce::KeyPress::rightKey)
        return false;
    // At either end the clamp gives the same index again, and the key still counts as handled, so
    // it does not travel on to the parent.
    if (param != nullptr && !items.isEmpty())
        choose (juce::jlimit (0, items.size() - 1, currentIndex() + (code == juce::KeyPress::rightKey ? 1 : -1)));
    return true;
}

void Segmented::choose (int index)
{
    if (param == nullptr || items.isEmpty())
        return;
    // The host expects a change from the interface between begin and end, and takes the value
    // normalised, hence convertTo0to1.
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 ((float) juce::jlimit (0, items.size() - 1, index)));
    param->endChangeGesture();
    repaint();
}

namespace
{
    class SegmentedAccessibility : public juce::AccessibilityHandler
    {
    public:
        explicit SegmentedAccessibility (Segmented& s)
            : juce::AccessibilityHandler (s, juce::AccessibilityRole::comboBox, {}, { std::make_unique<Value> (s) }),
              segmented (s)
        {
        }
        juce::String getTitle() const override
        {
            return segmented.getTitle().isNotEmpty() ? segmented.getTitle() : segmented.title;
        }
        juce::String getHelp() const override { return segmented.getTooltip(); }

    private:
        Segmented& segmented;
        struct Value : juce::AccessibilityTextValueInterface
        {
            explicit Value (Segmented& s) : segmented (s) {}
            bool isReadOnly() const override { return segmented.param == nullptr; }
            // Unbound gives index -1, for which StringArray returns an empty string.
            juce::String getCurrentValueAsString() const override { return segmented.items[segmented.currentIndex()]; }
            void setValueAsString (const juce::String& text) override
            {
                // Matches captions without regard to case; a text that matches none leaves the
                // parameter alone.
                const int index = segmented.items.indexOf (text, true);
                if (index >= 0)
                    segmented.choose (index);
            }
            Segmented& segmented;
        };
    };
} // namespace

std::unique_ptr<juce::AccessibilityHandler> Segmented::createAccessibilityHandler()
{
    return std::make_unique<SegmentedAccessibility> (*this);
}

void Segmented::mouseMove (const juce::MouseEvent& e)
{
    const int index = indexAt (e.position.x);
    if (index != hover)
        repaint();
    hover = index;
}

void Segmented::mouseExit (const juce::MouseEvent&)
{
    if (hover != -1)
        repaint();
    hover = -1;
}

void Segmented::mouseDown (const juce::MouseEvent& e) { choose (indexAt (e.position.x)); }
} // namespace brovik
