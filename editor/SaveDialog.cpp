#include "editor/SaveDialog.h"

namespace brovik::savedialog
{
namespace
{
    // The name field takes the keys as soon as the window is on screen, whatever order the
    // window system maps, raises and focuses it in: a focus asked for before the window can
    // take it is asked for again when it appears.
    class SaveWindow : public juce::AlertWindow
    {
    public:
        using juce::AlertWindow::AlertWindow;

        void visibilityChanged() override
        {
            juce::AlertWindow::visibilityChanged();
            focusField();
        }
        void broughtToFront() override
        {
            juce::AlertWindow::broughtToFront();
            focusField();
        }

        void focusField()
        {
            if (auto* field = getTextEditor (fieldName))
                if (field->isShowing() && !field->hasKeyboardFocus (false))
                    field->grabKeyboardFocus();
        }
    };
} // namespace

std::unique_ptr<juce::AlertWindow> create (const juce::String& proposedName, juce::Component* associated,
                                           juce::LookAndFeel* look)
{
    auto w =
        std::make_unique<SaveWindow> ("Save preset", "Name your preset", juce::MessageBoxIconType::NoIcon, associated);
    w->setLookAndFeel (look);
    w->addTextEditor (fieldName, proposedName, {});
    w->addButton ("Save", saveResult, juce::KeyPress (juce::KeyPress::returnKey));
    w->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    if (auto* field = w->getTextEditor (fieldName))
    {
        // First in the window's focus order (the buttons come after it), so that it is also
        // where the focus goes whenever the window itself receives it.
        field->setExplicitFocusOrder (1);
        field->setTitle ("Preset name");
    }
    return w;
}

juce::String typedName (juce::AlertWindow& window)
{
    if (auto* field = window.getTextEditor (fieldName))
        return field->getText();
    return {};
}
} // namespace brovik::savedialog
