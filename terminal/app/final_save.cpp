/*
 * Repeats a save until it reports no failed path, or until the user declines another try.
 */
#include "terminal/app/final_save.h"

#include <QString>

#include "terminal/widgets/prompts.h"

bool SaveUntilWrittenOrGivenUp(const std::function<std::vector<std::string>()>& save,
                               Prompts& prompts, QWidget* parent) {
  for (;;) {
    // Taken anew each round, so the box lists only what the latest attempt could not write.
    const std::vector<std::string> failed = save();
    if (failed.empty()) return true;
    QString text = QStringLiteral("以下文件无法保存，本次运行中对它们的修改尚未写入:\n");
    for (const std::string& path : failed) text += QString::fromStdString(path) + '\n';
    text += QStringLiteral(
        "\n重试: 再保存一次(例如腾出空间或修好目录之后)\n"
        "放弃: 不再保存，这些修改将丢失(失败已记入日志)");
    if (!prompts.RetryOrGiveUp(parent, QStringLiteral("保存数据文件失败"), text)) return false;
  }
}
