import QtQml 2.15

QtObject {
    enum WhiteBoardTool {
        ToolNone = 0,
        ToolPen = 1,
        ToolEraser = 9
    }
}
