/*
 * Runs one whole session in a straight line; a login that does not end with OK skips only the main
 * window, never the shutdown.
 */
#include "terminal/app/program_block.h"

#include "common/intervals.h"
#include "common/platform.h"
#include "terminal/data/ini_options.h"
#include "terminal/data/text_cipher.h"
#include "terminal/widgets/prompts.h"

int RunProgramBlock(ProgramParts& parts, TIniOptions& options, const std::string& config_path,
                    Prompts& prompts) {
  options.LoadOptions(config_path);
  SetCipherKey(options.cipher_key);
  parts.SetApplicationTitle(kApplicationTitle);
  parts.CreateDataModule();
  parts.CreateDispatcher();
  if (parts.RunLoginDialog()) parts.RunMainWindow();

  // Saved only after the main window has closed, because its closeEvent puts the chosen skin into
  // these options.
  if (!options.SaveOptions(config_path))
    prompts.Error("Corvane", QString::fromStdString("无法保存配置文件 " + config_path));
  parts.SendServiceLogout();
  platform::sleep_ms(scaled_ms(100));
  parts.StopApis();
  parts.FreeForms();
  return 0;
}
