/*
 * Shows at most two boxes, one after the other: a warning that joins the load problems, then a
 * question whose yes is passed on to the data module. When the module reports neither, nothing is
 * shown.
 */
#include "terminal/app/start_problems.h"

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "terminal/data/data_module.h"
#include "terminal/widgets/prompts.h"

void TellStartProblems(TdmData& data, Prompts& prompts) {
  const std::vector<std::string>& problems = data.LoadProblems();
  if (!problems.empty()) {
    // A blank line between problems: each wraps over several lines in the box.
    QStringList texts;
    for (const std::string& problem : problems) texts << QString::fromStdString(problem);
    prompts.Warning(QStringLiteral("数据文件"), texts.join(QStringLiteral("\n\n")));
  }
  // The question is put only when there is a message, and a no leaves data as it was.
  if (!data.MissingKeyMessage().empty() &&
      prompts.Question(QStringLiteral("密钥文件"),
                       QString::fromStdString(data.MissingKeyMessage()) +
                           QStringLiteral("\n\n现在生成新密钥吗？生成后要重新输入这些密码；"
                                          "之后再放回旧密钥文件，新输入的密码将无法打开。\n"
                                          "选“否”则本次运行不能保存新输入的密码。")))
    data.AllowNewKey();
}
