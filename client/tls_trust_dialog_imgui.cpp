// tls_trust_dialog_imgui: the trust-on-first-use question drawn with ImGui. What the answer
// does is session_tls.cpp; this file lays out the text and reports the buttons.
#include "client/session_tls.h"
#include "client/tls_trust_dialog_ui.h"

#include "base/display_scale.h"
#include "base/ui_debug.h"

#include <imgui.h>

namespace
{

constexpr float BUTTON_WIDTH = 80.0f;
constexpr int FINGERPRINT_HALF = 3 * QEL_TLS_FINGERPRINT_LEN / 2; // "AB:" per byte

bool button(const char *label)
{
    bool clicked = ImGui::Button(label, ImVec2(display_scaled(BUTTON_WIDTH), 0));
    ui_report_item("dialog button", label);
    return clicked;
}

} // namespace

void tls_trust_dialog_draw()
{
    const TlsTrustQuestion *q = session_tls_question();
    if (!q->open) return;
    const ImGuiViewport *vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(
        ImVec2(vp->WorkPos.x + vp->WorkSize.x * 0.5f, vp->WorkPos.y + display_scaled(60.0f)),
        ImGuiCond_Appearing, ImVec2(0.5f, 0.0f));
    ImGuiWindowFlags flags = ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    bool open = true;
    int answer = -1;
    if (ImGui::Begin("Unknown server certificate###tlstrust", &open, flags)) {
        ImGui::Text("The server %s:%d shows a certificate that nothing vouches for.", q->host,
                    q->port);
        ImGui::TextUnformatted("Its SHA-256 fingerprint:");
        // Two lines of 16 bytes each, so that it fits the smallest window.
        ImGui::Text("  %.47s", q->fingerprint);
        ImGui::Text("  %s", q->fingerprint + FINGERPRINT_HALF);
        ImGui::TextUnformatted("Accept it only when the server's operator gave you this "
                               "fingerprint.\nAccepted, it is pinned: another certificate "
                               "will be refused.");
        if (button("Accept")) answer = 1;
        ImGui::SameLine();
        if (button("Refuse")) answer = 0;
    }
    ImGui::End();
    if (!open) answer = 0;
    if (answer >= 0) session_tls_answer(answer);
}
