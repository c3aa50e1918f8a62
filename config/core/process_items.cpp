/*
 * Maps process items 1 to kProcessItemCount to an English name, a string-table text and a CSV
 * report name, and passes process steps as WM_PROCESS_STEP messages: StartProcessItem to the main
 * window, PostProcessResult to the page registered in processPage().
 */
#include "core/process_items.h"

#include "ui/string_table.h"
#include "ui/window_message.h"

#include <array>

namespace vcx {

namespace {

struct ItemNames {
    const char* name;
    const char* report;
};
constexpr std::array<ItemNames, kProcessItemCount> kItems{{
    {"Verify Firmware Information", "VerifyFirmwareInformationReport.csv"},
    {"Open / Short Test", "OpenShortTestReport.csv"},
    {"Build System Reference", "BuildSystemReferenceReport.csv"},
    {"Drawing Test", "DrawTestReport.csv"},
    {"Firmware Update", "FirmwareUpdateReport.csv"},
    {"Noise Level", "NoiseLevelReport.csv"},
    {"Diagnostic Test", "DiagnosticTestReport.csv"},
}};

}  // namespace

const char* ProcessItemName(int item) {
    return item >= 1 && item <= kProcessItemCount ? kItems[size_t(item - 1)].name : nullptr;
}

QString ProcessItemText(int item) {
    const char* name = ProcessItemName(item);
    if (!name) return {};
    // The text's string id is 1452 plus the item (item 3 reads 1455); an empty string falls back
    // to the English name.
    const QString text = qvui::loadString(quint32(1452 + item));
    return text.isEmpty() ? QLatin1String(name) : text;
}

std::string ProcessItemReportName(int item) {
    // An item out of range gives an empty name rather than a null pointer.
    return item >= 1 && item <= kProcessItemCount ? kItems[size_t(item - 1)].report : "";
}

ProcessPageLink& processPage() {
    static ProcessPageLink link;
    return link;
}

void StartProcessItem(QObject* mainWindow, int item) {
    if (mainWindow) qvui::postMessage(mainWindow, qvui::WM_PROCESS_STEP, 0, item);
}

bool PostProcessResult(int result, int item) {
    QObject* page = processPage().window.data();
    // False when no page is registered or the post fails; the result travels in wParam, the item
    // in lParam.
    return page && qvui::postMessage(page, qvui::WM_PROCESS_STEP, quint64(result), item);
}

std::vector<std::string>& firmwareUpdateLog() {
    static std::vector<std::string> log;
    return log;
}

}  // namespace vcx
