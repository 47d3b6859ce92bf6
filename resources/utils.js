<SCRIPT LANGUAGE="JavaScript">
<!--
// Copied into the style list page. Each style's radio button calls ChangeTitle
// with the style's number; the style editor learns the choice from the title.
function ChangeTitle(Val)
{
     document.title = Val;
}
//-->
</SCRIPT>
