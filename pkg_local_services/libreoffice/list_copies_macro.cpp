// The LibreOffice Basic module that makes both copies of a packing list from one import.
// It is installed in the profile of the LibreOffice that runs it (see SpreadsheetService).
#include "pkg_local_services/libreoffice/list_copies_macro.h"

namespace duvo::detail {

// Two entry points share one path. MakeCopies does a single job and ends the office, while Serve
// stays and does jobs as they appear, waking on a pipe or, if it cannot connect to one, polling.
// Both hand the job file to MakeCopiesOf, which reads it into a string map, imports the HTML list
// hidden, has LayOut set widths, heights and page style, stores the document twice and writes the
// report. Files in the profile's user folder carry jobs and signals between the owner and the
// macro, so their names must agree on both sides.
const char* const kListCopiesModule = "DuvoCopies";

// ReadJob splits at the first "=", so a value may hold more of them, and deletes the file before
// the import, so Serve cannot do the job twice. ServeLinked looks for a job before it blocks on
// the pipe, so one placed before the connection is not missed. Polling reads the heartbeat every
// 50 turns of 20 ms, about once a second. A heading of 10 characters counts as 11; with a longest
// text of 20 the column gets 300 + 200 * 20 = 4300, or 43 mm, and at a width of 4000 it is cut to
// that and wraps. Row heights depend on widths, so they come after.
const char* const kListCopiesMacro = R"basic(' Makes both copies of a packing list from one import of it, laid out to read and print as a
' list. A job is a file beside this profile's configuration, one "key=value" a line in UTF-8:
' list, ods, xlsx and report are file URLs, sheet the sheet's name, footer the page footer
' with &P for the page and &N for the number of pages, width the widest column in 1/100 mm.
' The job file is removed once read; the report gets "ok" or what went wrong, written whole
' under another name and then renamed, so that it is never seen half written.

' One job, "duvo-copies.job"; then LibreOffice ends.
Sub MakeCopies
  MakeCopiesOf(UserFolder() & "/duvo-copies.job")
  StarDesktop.terminate()
End Sub

' Keeps this LibreOffice for later lists: each job that appears as "duvo-copies.job" (its
' owner writes it under another name and renames it) is done in turn. Where the owner gives
' a link ("duvo-serve.link" names it), the office waits on it, asleep, for a byte that says a
' job is there, and ends when the link ends, with its owner. Without one, it looks for a job
' every 20 ms and ends when the owner's heartbeat, "duvo-serve.alive", is removed or stops
' changing for about a minute: an owner that died leaves no LibreOffice running for long.
Sub Serve
  Dim files As Object, folder As String, turn As Long, quiet As Long, beat As String
  files = createUnoService("com.sun.star.ucb.SimpleFileAccess")
  folder = UserFolder()
  If files.exists(folder & "/duvo-serve.link") Then
    Dim linkName As String
    linkName = Replace(Replace(ReadText(folder & "/duvo-serve.link"), Chr(10), ""), Chr(13), "")
    If ServeLinked(files, folder, linkName) Then
      StarDesktop.terminate()
      Exit Sub
    End If
  End If
  Do
    If files.exists(folder & "/duvo-copies.job") Then MakeCopiesOf(folder & "/duvo-copies.job")
    turn = turn + 1
    If turn Mod 50 = 0 Then
      If Not files.exists(folder & "/duvo-serve.alive") Then Exit Do
      Dim now As String
      now = ReadText(folder & "/duvo-serve.alive")
      If now = beat Then
        quiet = quiet + 1
        If quiet > 60 Then Exit Do
      Else
        beat = now
        quiet = 0
      End If
    End If
    Wait 20
  Loop
  StarDesktop.terminate()
End Sub

' Serves the jobs its owner's link announces, until the link ends; False when there is no
' link to connect to.
Function ServeLinked(files As Object, folder As String, linkName As String) As Boolean
  Dim link As Object, data() As Byte
  On Error GoTo NoLink
  link = createUnoService("com.sun.star.connection.Connector").connect("pipe,name=" & linkName)
  ServeLinked = True
  On Error GoTo Gone
  Do
    If files.exists(folder & "/duvo-copies.job") Then MakeCopiesOf(folder & "/duvo-copies.job")
    If link.read(data, 1) < 1 Then Exit Do
  Loop
Gone:
  On Error Resume Next
  link.close()
  Exit Function
NoLink:
  ServeLinked = False
End Function

Function UserFolder() As String
  UserFolder = createUnoService("com.sun.star.util.PathSettings").UserConfig & "/.."
End Function

Sub MakeCopiesOf(jobFile As String)
  Dim job As Object, report As String, stage As String
  On Error GoTo Failed
  stage = "reading the job"
  job = ReadJob(jobFile)
  stage = "importing the list"
  Dim doc As Object
  doc = StarDesktop.loadComponentFromURL(job.get("list"), "_blank", 0, _
        Array(Prop("Hidden", True), Prop("FilterName", "calc_HTML_WebQuery")))
  If IsNull(doc) Then
    report = "the list could not be imported"
    GoTo Done
  End If
  stage = "laying out the list"
  LayOut(doc, job)
  stage = "writing the ods copy"
  doc.storeToURL(job.get("ods"), Array(Prop("FilterName", "calc8")))
  stage = "writing the xlsx copy"
  doc.storeToURL(job.get("xlsx"), Array(Prop("FilterName", "Calc MS Excel 2007 XML")))
  doc.close(True)
  doc = Nothing
  report = "ok"
  GoTo Done
Failed:
  report = "error while " & stage & ": " & Error$ & " (" & Err & ", line " & Erl & ")"
  Resume Done
Done:
  On Error Resume Next
  If Not IsNull(doc) And Not IsEmpty(doc) Then doc.close(True)
  WriteReport(job, report)
End Sub

Function Prop(name As String, value) As New com.sun.star.beans.PropertyValue
  Dim p As New com.sun.star.beans.PropertyValue
  p.Name = name
  p.Value = value
  Prop = p
End Function

Function ReadJob(jobFile As String) As Object
  Dim files As Object, reader As Object, job As Object
  files = createUnoService("com.sun.star.ucb.SimpleFileAccess")
  reader = createUnoService("com.sun.star.io.TextInputStream")
  reader.setInputStream(files.openFileRead(jobFile))
  reader.setEncoding("UTF-8")
  job = com.sun.star.container.EnumerableMap.create("string", "string")
  Do While Not reader.isEOF()
    Dim entry As String, at As Long
    entry = reader.readLine()
    at = InStr(entry, "=")
    If at > 1 Then job.put(Left(entry, at - 1), Mid(entry, at + 1))
  Loop
  reader.closeInput()
  files.kill(jobFile)
  ReadJob = job
End Function

Function ReadText(file As String) As String
  Dim reader As Object
  reader = createUnoService("com.sun.star.io.TextInputStream")
  reader.setInputStream(createUnoService("com.sun.star.ucb.SimpleFileAccess").openFileRead(file))
  reader.setEncoding("UTF-8")
  If Not reader.isEOF() Then ReadText = reader.readLine()
  reader.closeInput()
End Function

Sub WriteReport(job As Object, report As String)
  Dim files As Object, writer As Object, part As String
  files = createUnoService("com.sun.star.ucb.SimpleFileAccess")
  writer = createUnoService("com.sun.star.io.TextOutputStream")
  part = job.get("report") & ".part"
  writer.setOutputStream(files.openFileWrite(part))
  writer.setEncoding("UTF-8")
  writer.writeString(report)
  writer.closeOutput()
  files.move(part, job.get("report"))
End Sub

Sub LayOut(doc As Object, job As Object)
  Dim sheet As Object
  sheet = doc.Sheets.getByIndex(0)
  sheet.Name = job.get("sheet")
  Dim cursor As Object
  cursor = sheet.createCursor()
  cursor.gotoEndOfUsedArea(False)
  Dim lastColumn As Long, lastRow As Long
  lastColumn = cursor.RangeAddress.EndColumn
  lastRow = cursor.RangeAddress.EndRow
  ' Each column as wide as its longest text (the heading bold), within the widest a column
  ' may be; a longer text wraps.
  Dim widest As Long, c As Long, r As Long
  widest = CLng(job.get("width"))
  For c = 0 To lastColumn
    Dim texts, longest As Long
    texts = sheet.getCellRangeByPosition(c, 0, c, lastRow).getDataArray()
    longest = 1.1 * Len(texts(0)(0))
    For r = 1 To lastRow
      If Len(texts(r)(0)) > longest Then longest = Len(texts(r)(0))
    Next r
    Dim columnWidth As Long
    columnWidth = 300 + 200 * longest
    If columnWidth > widest Then
      columnWidth = widest
      sheet.getCellRangeByPosition(c, 0, c, lastRow).IsTextWrapped = True
    End If
    sheet.Columns.getByIndex(c).Width = columnWidth
  Next c
  ' Every row as high as its text once the widths are set: one line, unless a text is longer
  ' than its column (the import gave rows the heights of the HTML's own layout).
  sheet.getCellRangeByPosition(0, 0, lastColumn, lastRow).Rows.OptimalHeight = True
  ' The heading repeated on every printed page.
  Dim titles As New com.sun.star.table.CellRangeAddress
  titles.Sheet = 0
  titles.StartRow = 0
  titles.EndRow = 0
  sheet.setTitleRows(titles)
  sheet.setPrintTitleRows(True)
  ' A4 portrait, as wide as one page; no page header; the footer as the job says.
  Dim style As Object
  style = doc.StyleFamilies.getByName("PageStyles").getByName(sheet.PageStyle)
  style.IsLandscape = False
  style.Width = 21000
  style.Height = 29700
  style.ScaleToPagesX = 1
  style.ScaleToPagesY = 0
  style.HeaderIsOn = False
  style.FooterIsOn = True
  ' One footer for left and right pages: readers take a page field only in the one.
  style.FooterIsShared = True
  Dim footer As Object
  footer = style.RightPageFooterContent
  footer.LeftText.setString("")
  footer.RightText.setString("")
  WriteFooter(doc, footer.CenterText, job.get("footer"))
  style.RightPageFooterContent = footer
End Sub

' Writes a footer text, its "&P" and "&N" as the page's number and the number of pages.
Sub WriteFooter(doc As Object, text As Object, pattern As String)
  text.setString("")
  Dim i As Long, plain As String
  i = 1
  Do While i <= Len(pattern)
    Dim two As String
    two = Mid(pattern, i, 2)
    If two = "&P" Or two = "&N" Then
      text.insertString(text.getEnd(), plain, False)
      plain = ""
      If two = "&P" Then
        text.insertTextContent(text.getEnd(), doc.createInstance("com.sun.star.text.TextField.PageNumber"), False)
      Else
        text.insertTextContent(text.getEnd(), doc.createInstance("com.sun.star.text.TextField.PageCount"), False)
      End If
      i = i + 2
    Else
      plain = plain & Mid(pattern, i, 1)
      i = i + 1
    End If
  Loop
  text.insertString(text.getEnd(), plain, False)
End Sub
)basic";

}  // namespace duvo::detail
