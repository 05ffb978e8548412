import QtQuick
import QtTest
import Zelvaro

// The theme's field at its length limit: an edit where the caret is keeps the text already there and gives up
// what does not fit of its insertion.
Item {
    id: root

    width: 400
    height: 200

    Field {
        id: field

        width: 300
        label: "Name"
        limit: 10
    }

    TestCase {
        function test_insertionAtTheCaret_data() {
            // `at` is the caret, or the selection [from, to] that the insertion replaces.
            return [{
                    "tag": "typing into the middle of a full field",
                    "before": "abcdefghij",
                    "at": [3, 3],
                    "typed": "X",
                    "after": "abcdefghij",
                    "caret": 3
                }, {
                    "tag": "typing a letter already around the caret",
                    "before": "aaaaaaaaaa",
                    "at": [3, 3],
                    "typed": "a",
                    "after": "aaaaaaaaaa",
                    "caret": 3
                }, {
                    "tag": "typing at the end of a full field",
                    "before": "abcdefghij",
                    "at": [10, 10],
                    "typed": "X",
                    "after": "abcdefghij",
                    "caret": 10
                }, {
                    "tag": "paste into the middle keeps what fits",
                    "before": "abcdefgh",
                    "at": [3, 3],
                    "pasted": "XYZ",
                    "after": "abcXYdefgh",
                    "caret": 5
                }, {
                    "tag": "paste over a selection",
                    "before": "abcdefghij",
                    "at": [3, 5],
                    "pasted": "XYZ",
                    "after": "abcXYfghij",
                    "caret": 5
                }, {
                    "tag": "paste at the start",
                    "before": "abcdefghi",
                    "at": [0, 0],
                    "pasted": "XYZ",
                    "after": "Xabcdefghi",
                    "caret": 1
                }, {
                    "tag": "an emoji of several code points is one character",
                    "before": "abcdefgh",
                    "at": [4, 4],
                    "pasted": "👨‍👩‍👧👍🎉",
                    "after": "abcd👨‍👩‍👧👍efgh",
                    "caret": 4 + "👨‍👩‍👧👍".length
                }, {
                    "tag": "a paste that fits is whole",
                    "before": "abcdef",
                    "at": [2, 2],
                    "pasted": "XYZ",
                    "after": "abXYZcdef",
                    "caret": 5
                }];
        }
        function test_insertionAtTheCaret(data) {
            field.text = data.before;
            field.input.forceActiveFocus();
            field.input.select(data.at[0], data.at[1]);
            if (data.typed) {
                keyClick(data.typed);
            } else {
                TextTools.copy(data.pasted);
                field.input.paste();
            }
            compare(field.text, data.after);
            compare(field.input.cursorPosition, data.caret);
        }

        function test_textSetWholeIsCutAtItsEnd() {
            field.text = "";
            field.text = "abcdefghijklmnop";
            compare(field.text, "abcdefghij");
        }

        name: "Field"
        when: windowShown
    }
}
