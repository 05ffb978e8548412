import QtQuick
import Zelvaro

// Holds a text field to `limit` user-perceived characters (0: no limit); the field calls `apply` whenever its text
// changed. An edit beyond the limit keeps the text already there and cuts what it inserted at the caret: typing into a
// full field does nothing, a paste keeps what fits.
QtObject {
    id: limiter

    // A TextInput or text field: its text and caret.
    required property Item editor
    property int limit: 0
    // The field's text as last let through.
    property string kept

    function apply() {
        const fit = TextTools.fitted(limiter.kept, limiter.editor.text, limiter.editor.cursorPosition, limiter.limit);
        limiter.kept = fit.text;
        if (fit.text !== limiter.editor.text) {
            limiter.editor.text = fit.text;
            limiter.editor.cursorPosition = fit.cursor;
        }
    }
}
