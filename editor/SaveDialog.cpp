#include "editor/SaveDialog.h"

namespace brovik::savedialog
{
std::unique_ptr<juce::AlertWindow> create (const juce::String& proposedName, juce::Component* associated,
                                           juce::LookAndFeel* look)
{
    auto w = std::make_unique<juce::AlertWindow> ("Save preset", "Name your preset", juce::MessageBoxIconType::NoIcon,
                                                  associated);
    w->setLookAndFeel (look);
    w->addTextEditor (fieldName, proposedName, {});
    w->addButton ("Save", saveResult, juce::KeyPress (juce::KeyPress::returnKey));
    w->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    return w;
}

juce::String typedName (juce::AlertWindow& window)
{
    if (auto* field = window.getTextEditor (fieldName))
        return field->getText();
    return {};
}
} // namespace brovik::savedialog
