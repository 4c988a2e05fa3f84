// The message boxes of the restore command as the operator sees them, texts in GBK, for the
// tests that walk through it.
#pragma once

#include "CodePage.h"
#include "ScriptedDialogs.h"

namespace corvan::test {

// An information box (OK, information icon) with the given UTF-8 text.
inline BoxRecord InfoBox(const char* utf8) {
  return {Utf8ToAnsi(utf8), Utf8ToAnsi("提示信息"), 0x40};
}
// Refusal of an empty database name.
inline BoxRecord RestoreBoxA() {
  return InfoBox("很抱歉，数据库名称不能为空！");
}
// The confirmation: Yes and No, the information icon.
inline BoxRecord RestoreBoxB() {
  return {Utf8ToAnsi("恢复数据库操作将导致本地保存的数据库被覆盖,您确定要做恢复数据库操作吗？"),
          Utf8ToAnsi("警告信息"), 0x44};
}
inline BoxRecord RestoreBoxC() {
  return InfoBox("数据库恢复成功！");
}
// The restore reported failure itself.
inline BoxRecord RestoreBoxD() {
  return {Utf8ToAnsi("数据库恢复失败，请检查……"), Utf8ToAnsi("错误信息"), 0x10};
}

}  // namespace corvan::test
