/*
 * Paints a framed screen labelled CLIP and, once `clip` holds peaks, mirrored bars for them. Its
 * owner assigns `clip` and asks for a repaint; painting only reads it.
 */
#pragma once
// TEMPORARY: the clip display's interface as the editor uses it, until the clip branch lands.

#include "editor/VisualKit.h"
#include "plugin/ClipView.h"

#include <functional>
#include <memory>

namespace brovik
{
class BrovikPaxProcessor;

class ClipDisplay : public juce::Component, public juce::SettableTooltipClient
{
public:
    explicit ClipDisplay (BrovikPaxProcessor& p) : processor (p) {}

    void paint (juce::Graphics& g) override
    {
        const float W = (float) getWidth(), H = (float) getHeight();
        g.setColour (kit::edgeLo);
        // The lowest 46 px stay unpainted: at a height of 150 the backing ends at 104 and the
        // screen at 100.
        g.fillRect (0.0f, 0.0f, W, juce::jmax (H - 46.0f, 0.0f));
        g.setColour (kit::screen);
        g.fillRect (4.0f, 4.0f, juce::jmax (W - 8.0f, 0.0f), juce::jmax (H - 54.0f, 0.0f));
        g.setColour (kit::phos);
        g.setFont (kit::mono (10.5f));
        g.drawText ("CLIP", juce::Rectangle<float> (18.0f, 6.0f, W - 36.0f, 30.0f), juce::Justification::centredLeft);
        if (clip != nullptr && ! clip->dryPeaks.empty())
        {
            const float A = juce::jmax (H - 92.0f, 0.0f), D = W - 36.0f;
            const auto n = (float) clip->dryPeaks.size();
            for (size_t i = 0; i < clip->dryPeaks.size(); ++i)
            {
                // The square root lifts quiet peaks: at a height of 150, 0.25 becomes 0.5 and
                // reaches 13.3 px each way from y = 63. Silence still leaves a 1 px line.
                const float h = std::sqrt (clip->dryPeaks[i]) * 0.46f * A;
                g.fillRect (18.0f + (float) i * D / n, 34.0f + A / 2.0f - h, 1.0f, juce::jmax (2.0f * h, 1.0f));
            }
        }
    }

    std::function<void (const juce::String&)> onStatus;
    BrovikPaxProcessor& processor;
    std::shared_ptr<const ClipView> clip;
};
} // namespace brovik
