/*
 * Holds the installed core and editor links and falls back to do-nothing defaults while none is
 * installed; quit ends the application through the shared application object.
 */
#include "shell/CoreLink.h"

#include "kit/ui/Application.h"

namespace shell {

namespace {
CoreLink g_defaultCore;
EditorLink g_defaultEditor;
CoreLink* g_core = nullptr;
EditorLink* g_editor = nullptr;
}  // namespace

void CoreLink::quit() {
    kit::Application::shared().terminate();
}

CoreLink& coreLink() {
    return g_core ? *g_core : g_defaultCore;
}
EditorLink& editorLink() {
    return g_editor ? *g_editor : g_defaultEditor;
}
void setCoreLink(CoreLink* link) {
    g_core = link;
}
void setEditorLink(EditorLink* link) {
    g_editor = link;
}

}  // namespace shell
