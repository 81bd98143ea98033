import QtQuick 2.15
import QtTest 1.15
import Nuvel 1.0
import "qrc:/qml"

// The file-name check as the panels ask it: write `input`, read `acceptableInput`.
TestCase {
    name: "Validators"

    function test_file_names_data() {
        return [{tag: "Report 1.pdf", name: "Report 1.pdf", accepted: true},
                {tag: "a.b.c", name: "a.b.c", accepted: true},
                {tag: "CONSOLE.txt", name: "CONSOLE.txt", accepted: true},
                {tag: "empty", name: "", accepted: false},
                {tag: "CON", name: "CON", accepted: false},
                {tag: "con.txt", name: "con.txt", accepted: false},
                {tag: "com1.txt", name: "com1.txt", accepted: false},
                {tag: "LPT9", name: "LPT9", accepted: false},
                {tag: "Lpt1", name: "Lpt1", accepted: false},
                {tag: "clock$", name: "clock$", accepted: false},
                {tag: ".hidden", name: ".hidden", accepted: false},
                {tag: "a:b", name: "a:b", accepted: false},
                {tag: "a\\b", name: "a\\b", accepted: false},
                {tag: "a/b", name: "a/b", accepted: false},
                {tag: "x?", name: "x?", accepted: false},
                {tag: "tab", name: "a\tb.txt", accepted: false},
                {tag: "trailing newline", name: "x\n", accepted: false}]
    }

    function test_file_names(data) {
        var validator = Validators.windowsFileNameValidator
        validator.input = data.name
        compare(validator.input, data.name)
        compare(validator.acceptableInput, data.accepted)
    }

    SignalSpy {
        id: acceptableSpy
        signalName: "acceptableInputChanged"
    }

    SignalSpy {
        id: inputSpy
        signalName: "inputChanged"
    }

    Component {
        id: validatorComponent
        QVRegExpValidator {
            regularExpression: /^[a-z]+$/
        }
    }

    function test_the_result_signal_fires_only_on_a_change() {
        var validator = createTemporaryObject(validatorComponent, this)
        acceptableSpy.target = validator
        inputSpy.target = validator
        compare(validator.acceptableInput, false)
        var steps = [["abc", true], ["abcd", true], ["ab1", false], ["1", false], ["", false], ["z", true]]
        var expectedChanges = [1, 1, 2, 2, 2, 3]
        for (var i = 0; i < steps.length; ++i) {
            validator.input = steps[i][0]
            compare(validator.acceptableInput, steps[i][1], steps[i][0])
            compare(acceptableSpy.count, expectedChanges[i], steps[i][0])
            compare(inputSpy.count, i + 1)
        }
        validator.input = "z"
        compare(inputSpy.count, steps.length, "the same text again")

        // A new expression judges the text already given.
        validator.regularExpression = /^[0-9]+$/
        compare(validator.acceptableInput, false)
        compare(acceptableSpy.count, 4)
    }
}
